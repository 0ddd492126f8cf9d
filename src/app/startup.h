// Process start-up: restore mode, settings, the application state, the configuration thread,
// then a host's event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "app/app_state.h"
#include "bridge/commands.h"
#include "bridge/tasks.h"
#include "platform/platform.h"

namespace orvik::app {

inline constexpr std::string_view kRestoreSwitch = "--restore-windows-update";
inline constexpr std::string_view kAutostartSwitch = "--autostart";
inline constexpr int kConfigurationFailedStatus = 101;
// The machine's platform could not be opened (a damaged machine.json on the simulated machine).
inline constexpr int kPlatformFailedStatus = 102;

// An exact, case-sensitive match of one whole argument, in any position.
bool has_switch(const std::vector<std::string>& args, std::string_view name);

// Restore mode: restores Windows Update when it is blocked. The exit status: 0, or 1 when the
// restore failed.
int restore_windows_update(platform::Platform& platform);

// Fills a new state: the settings, and the sampler's first readings so that the first live
// figures cover the time since start-up.
void init_app_state(AppState& state, platform::Platform& platform, settings::Settings settings);

// Builds the configuration on a thread with an 8 MiB stack. An error text when the build
// failed; exits the process when the thread cannot be created.
Result<config::Configuration> build_configuration_on_thread();

// What a host's event loop starts from.
struct Startup {
    std::vector<std::string> args;
    platform::Platform& platform;
    AppState& state;
    bridge::Pools& pools;
    const bridge::CommandTable& commands;
    const config::Configuration& configuration;
    bool autostart = false;  // started at sign-in: no main window
};

// A host's entry: runs the event loop on the calling thread and gives the exit code.
using HostMain = std::function<int(Startup&)>;
struct HostChoice {
    std::string_view name;  // "gtk", "webview2", "serve"
    HostMain run;
};

// The host to run: ORVIK_HOST when it names a built host; unset, gtk where a display exists
// and gtk is built, else webview2 when built (Windows), else serve. Empty when ORVIK_HOST
// names no built host.
std::string choose_host(const std::optional<std::string>& requested, bool has_display,
                        const std::vector<std::string_view>& built);

// Steps 2 on of the start-up sequence (restore mode is the caller's, before anything else).
int run_program(const std::vector<std::string>& args, platform::Platform& platform, const HostChoice& host);

}  // namespace orvik::app
