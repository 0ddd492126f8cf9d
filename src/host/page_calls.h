// One entry for every call a page makes, whichever host carries it: program commands go to
// the command table, framework calls ("plugin:<kind>|<call>") through the permission check
// to the host's own facilities.
#pragma once

#include <string_view>

#include "config/permissions.h"
#include "lib/commands.h"

namespace orvik::host {

// Handles one call of a page in window `label`; `reply` runs exactly once, on any thread.
void dispatch_page_call(lib::App& app, const lib::CommandTable& table, const config::Capability& capability,
                        std::string_view label, std::string_view cmd, const Json& args, const lib::ReplyFn& reply);

}  // namespace orvik::host
