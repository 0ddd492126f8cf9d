#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/command_registration.h"
#include "host/thread_stack.h"
#include "updater/updater.h"
#include "util/files.h"
#include "util/startup_trace.h"
#include "winupdate/winupdate.h"

namespace orvik::app {

bool has_switch(const std::vector<std::string>& args, std::string_view name) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& arg) { return arg == name; });
}

int restore_windows_update(platform::Platform& platform) {
    if (!winupdate::read_winupdate_status(platform).blocked) return 0;
    return winupdate::apply_winupdate(platform, true).ok() ? 0 : 1;
}

void init_app_state(AppState& state, platform::Platform& platform, settings::Settings settings) {
    {
        std::lock_guard<std::mutex> guard(state.live.lock);
        state.live.value.cpu_reading = platform.sampler.cpu_times();
        (void)platform.sampler.memory();
        state.live.value.networks = platform.sampler.network();
        state.live.value.sampled_at = platform.clock.monotonic();
    }
    std::lock_guard<std::mutex> guard(state.settings.lock);
    state.settings.value = std::move(settings);
}

Result<config::Configuration> build_configuration_on_thread() {
    std::optional<Result<config::Configuration>> built;
    bool ran = host::run_on_thread_with_stack("configuration", 8 * 1024 * 1024, [&built]() {
        try {
            built.emplace(config::build_configuration());
        } catch (const std::exception& error) {
            built.emplace(Error::other(error.what()));
        }
    });
    if (!ran) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(kConfigurationFailedStatus);
    }
    return std::move(*built);
}

std::string choose_host(const std::optional<std::string>& requested, bool has_display,
                        const std::vector<std::string_view>& built) {
    auto is_built = [&](std::string_view name) { return std::find(built.begin(), built.end(), name) != built.end(); };
    if (requested && !requested->empty()) return is_built(*requested) ? *requested : std::string();
    if (has_display && is_built("gtk")) return "gtk";
    if (is_built("webview2")) return "webview2";  // Windows always has its desktop
    return is_built("serve") ? "serve" : std::string();
}

int run_program(const std::vector<std::string>& args, platform::Platform& platform, const HostChoice& host) {
    util::remove_unfinished_writes(platform);
    settings::Settings settings = settings::read_settings(platform);
    util::startup_mark("settings read");

    AppState state;
    init_app_state(state, platform, std::move(settings));
    util::startup_mark("first readings taken");

    auto configuration = build_configuration_on_thread();
    if (!configuration.ok()) {
        std::fprintf(stderr, "error: building the application configuration failed: %s\n",
                     configuration.error().text().c_str());
        return kConfigurationFailedStatus;
    }

    util::startup_mark("configuration built");
    const auto& updater_config = configuration->app.updater;
    updater::set_run_settings({updater_config.endpoints.empty() ? std::string() : updater_config.endpoints.front(),
                               updater_config.pubkey, configuration->app.version});

    bridge::Pools pools;
    bridge::CommandTable commands = make_command_table();
    util::startup_mark("command table made");
    Startup startup{args, platform, state, pools, commands, *configuration, has_switch(args, kAutostartSwitch)};
    int code = host.run(startup);
    // Tasks still running are abandoned, as the process ends here.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace orvik::app
