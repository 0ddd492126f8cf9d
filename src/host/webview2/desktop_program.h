// The program's run on the Windows desktop: one instance, the WebView2 host with its windows
// and tray, and a fallback when the runtime is missing or does not start.
#pragma once

#include <functional>

#include "app/startup.h"
#include "host/webview2/instance_guard.h"

namespace orvik::host::webview2 {

struct DesktopHooks {
    // Starts the background work that follows the setup step.
    std::function<void()> start_upkeep;
    // Runs the program without the runtime (the guard stays this instance's); unset: exit 1.
    std::function<int(app::Startup&, InstanceGuard&)> without_runtime;
};

// A second launch hands its command line over and ends with 0; the first one runs the event
// loop and gives its exit code.
int run_desktop(app::Startup& startup, const DesktopHooks& hooks);

// Runs `work` (another event loop, such as the serve host's) on a thread of its own while
// this thread answers its windows' messages (the guard's hand-overs); gives work's result.
int run_beside_message_loop(const std::function<int()>& work);

// Says once, on standard error and (unless started hidden) in a message box that does not
// hold the program up, that the interface opens in the browser because of `reason`.
void tell_runtime_unavailable(const std::string& reason, bool started_hidden);

}  // namespace orvik::host::webview2
