// Process entry: restore mode before anything else, then start-up and a host's event loop.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/background.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "util/memory.h"
#include "util/startup_trace.h"

#ifdef ORVIK_HOST_SERVE
#include "host/serve/serve_host.h"
#endif
#ifdef ORVIK_HOST_WEBVIEW2
#include "host/webview2/browser_program.h"
#include "host/webview2/desktop_program.h"
#endif
#ifdef ORVIK_HOST_GTK
#include "host/gtk/gtk_host.h"
#include "app/main_window.h"
#include "platform/posix/services_posix.h"
#endif

namespace {

#ifdef ORVIK_HOST_GTK
orvik::platform::PlatformServices* g_services = nullptr;

// On the simulated machine the window's folder dialog and "reveal" speak host paths; the
// back end speaks the machine's Windows paths.
orvik::host::gtk::GtkHostOptions gtk_options() {
    orvik::host::gtk::GtkHostOptions options;
    auto* simulated = dynamic_cast<orvik::platform::posix::MachineServices*>(g_services);
    if (!simulated) return options;
    auto& machine = simulated->machine();
    options.to_windows_path = [&machine](std::string_view path) { return machine.to_windows(path); };
    options.to_host_path = [&machine](std::string_view path) -> std::optional<std::string> {
        auto host_path = machine.to_host(path);
        if (!host_path.ok()) return std::nullopt;
        return *host_path;
    };
    return options;
}

// The desktop window: a second launch hands over to the running instance and ends.
int run_gtk_host(orvik::app::Startup& startup) {
    auto host = orvik::host::gtk::GtkHost::open(gtk_options());
    if (!host) {
        std::fputs("orvik-cleaner: the desktop host found no display\n", stderr);
        return 1;
    }
    if (host->hand_over_to_running_instance(startup.args)) return 0;
    orvik::app::App app{startup.platform, *host, startup.state, startup.pools};
    if (auto built = host->build(app, startup.commands, startup.configuration); !built.ok()) {
        std::fprintf(stderr, "error while running Orvik Cleaner: %s\n", built.error().text().c_str());
        return 1;
    }
    // The setup step: tray menu, the fitted main window (hidden with --autostart), the widget.
    if (auto setup = orvik::app::setup_windows(app, startup.args); !setup.ok()) {
        std::fprintf(stderr, "error while running Orvik Cleaner: %s\n", setup.error().text().c_str());
        return 1;
    }
    orvik::app::start_background_work(startup.platform, startup.configuration);
    return host->run();
}
#endif

#ifdef ORVIK_HOST_WEBVIEW2
// The Windows desktop: the WebView2 host, one instance.
int run_webview2_host(orvik::app::Startup& startup) {
    orvik::host::webview2::DesktopHooks hooks;
    hooks.start_upkeep = [&startup] { orvik::app::start_background_work(startup.platform, startup.configuration); };
    // Without the runtime: the page in a browser window, the program's icon and dialogs around it.
    hooks.without_runtime = [](orvik::app::Startup& startup, orvik::host::webview2::InstanceGuard& guard) {
        return orvik::host::webview2::run_in_browser(startup, guard);
    };
    return orvik::host::webview2::run_desktop(startup, hooks);
}
#endif

// The hosts this executable was built with.
std::vector<orvik::app::HostChoice> built_hosts() {
    std::vector<orvik::app::HostChoice> hosts;
#ifdef ORVIK_HOST_GTK
    hosts.push_back({"gtk", &run_gtk_host});
#endif
#ifdef ORVIK_HOST_WEBVIEW2
    hosts.push_back({"webview2", &run_webview2_host});
#endif
#ifdef ORVIK_HOST_SERVE
    hosts.push_back({"serve", [](orvik::app::Startup& startup) {
                         orvik::app::start_background_work(startup.platform, startup.configuration);
                         return orvik::host::serve::run_serve_host(startup);
                     }});
#endif
    return hosts;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    orvik::util::startup_mark("main");
    orvik::memory::limit_arenas();
    std::vector<std::string> args(argv, argv + argc);
    std::unique_ptr<orvik::platform::PlatformServices> services;
    try {
        services = orvik::platform::make_platform();
    } catch (const std::exception& error) {
        // A machine that cannot be opened (a damaged machine.json) ends the program plainly.
        std::fprintf(stderr, "orvik-cleaner: %s\n", error.what());
        return orvik::app::kPlatformFailedStatus;
    }
    auto& platform = services->platform();
    orvik::util::startup_mark("platform made");
#ifdef ORVIK_HOST_GTK
    g_services = services.get();
#endif

    if (orvik::app::has_switch(args, orvik::app::kRestoreSwitch)) return orvik::app::restore_windows_update(platform);

    auto hosts = built_hosts();
    std::vector<std::string_view> names;
    for (const auto& host : hosts) names.push_back(host.name);
    bool has_display = !environment("DISPLAY").value_or("").empty() || !environment("WAYLAND_DISPLAY").value_or("").empty();
    auto requested = environment("ORVIK_HOST");
    std::string chosen = orvik::app::choose_host(requested, has_display, names);
    for (const auto& host : hosts)
        if (host.name == chosen) return orvik::app::run_program(args, platform, host);
    std::fprintf(stderr, "orvik-cleaner: no host named \"%s\" is built in\n", requested.value_or("").c_str());
    return 1;
}
