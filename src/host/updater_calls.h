// The page calls of the self-updater, the same on every host: "plugin:updater|check" with
// {timeout} answers the update ({currentVersion, version, date, body}) or null;
// "plugin:updater|download_and_install" with {version, channel} downloads with progress events
// "updater-progress" ({"channel", "event": "Started"|"Progress"|"Finished", "data"}), checks the signature
// and installs. On Windows the installer starts in passive mode and the program exits; elsewhere
// the verified package is kept in the data folder and the call is refused with
// "unsupported: installing is not available on this system; ...".
#pragma once

#include <string_view>

#include "app/app.h"
#include "bridge/commands.h"
#include "updater/updater.h"

namespace orvik::host {

// How this build installs: the installer on Windows, keeping the package elsewhere.
updater::InstallMode native_install_mode();

// `call` is the part after "plugin:updater|"; the work runs on the blocking pool and `reply`
// runs once, on any thread.
void updater_page_call(app::App& app, std::string_view call, const Json& args, const bridge::ReplyFn& reply,
                       updater::InstallMode mode = native_install_mode());

}  // namespace orvik::host
