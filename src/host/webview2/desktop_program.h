// The program's run on the Windows desktop: one instance, the WebView2 host with its windows
// and tray, and a fallback when the runtime is missing.
#pragma once

#include <functional>
#include <string>

#include "app/startup.h"
#include "host/webview2/instance_guard.h"

namespace orvik::host::webview2 {

struct DesktopHooks {
    // Starts the background work that follows the setup step.
    std::function<void()> start_upkeep;
    // Runs the program without the runtime (the guard stays this instance's); unset: exit 1.
    std::function<int(app::Startup&, InstanceGuard&)> without_runtime;
};

// A second launch hands its command line and version over and ends with 0, unless the running
// instance ends for it (give_way_to_newer); the first one runs the event loop and gives its exit
// code.
int run_desktop(app::Startup& startup, const DesktopHooks& hooks);

// Has the running instance end with `leave` for a launch of a newer version when it runs from the
// sign-in copy (app::gives_way_to); the launch then goes on as the first instance.
void give_way_to_newer(InstanceGuard& guard, app::Startup& startup, std::function<void()> leave);

// Runs `work` (another event loop, such as the serve host's) on a thread of its own while
// this thread answers its windows' messages (the guard's hand-overs); gives work's result.
// `windows` runs on this thread once `work` has started, before the messages: the windows made
// there do not hold `work` up.
int run_beside_message_loop(const std::function<int()>& work, const std::function<void()>& windows = {});

// Where a machine remembers that its user was told the runtime is missing.
struct NoticeMemory {
    std::function<bool()> was_shown;
    std::function<void()> remember;
};
// The machine's registry (HKLM\SOFTWARE\OrvikCleaner, value RuntimeNoticeShown).
NoticeMemory machine_notice_memory();

// Says on standard error that the interface opens in the browser because of `reason`, and,
// once per machine and not at a hidden start, in a message box in the user's language, in
// front of the browser, that does not hold the program up. True when the box was shown.
bool tell_runtime_unavailable(const std::string& reason, bool started_hidden, const std::string& language,
                              const NoticeMemory& memory = machine_notice_memory());

}  // namespace orvik::host::webview2
