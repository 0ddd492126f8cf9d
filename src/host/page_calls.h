// One entry for every call a page makes, whichever host carries it: program commands go to
// the command table, framework calls ("plugin:<kind>|<call>") through the permission check
// to the host's own facilities.
#pragma once

#include <string_view>

#include "config/permissions.h"
#include "bridge/commands.h"

namespace orvik::host {

// Handles one call of a page in window `label`; `reply` runs exactly once, on any thread.
void dispatch_page_call(app::App& app, const bridge::CommandTable& table, const config::Capability& capability,
                        std::string_view label, std::string_view cmd, const Json& args, const bridge::ReplyFn& reply);

}  // namespace orvik::host
