// Start-up of the gtk host to a painted main window: each run is a fresh process (a new web
// process, as a real start); prints every run and the median.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/assets.h"
#include "config/configuration.h"
#include "host/gtk/gtk_host.h"
#include "app/command_registration.h"
#include "app/main_window.h"
#include "unit/app_support/memory_platform.h"

using namespace orvik;

namespace {

int one_start() {
    auto started = std::chrono::steady_clock::now();
    host::gtk::GtkHostOptions options;
    options.instance_key = "orvik-bench-" + std::to_string(::getpid());
    std::unique_ptr<host::gtk::GtkHost> host;
    options.on_main_painted = [&] { host->request_exit(0); };
    host = host::gtk::GtkHost::open(options);
    if (!host) return 2;
    host->hand_over_to_running_instance({});
    testing::MemoryPlatform machine;
    app::AppState state;
    bridge::Pools pools;
    app::App app{machine.platform, *host, state, pools};
    bridge::CommandTable table = app::make_command_table();
    auto configuration = config::build_configuration();
    if (!configuration || !host->build(app, table, *configuration).ok()) return 3;
    if (!app::setup_windows(app, {}).ok()) return 4;
    host->run();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf("%.1f\n", ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--once") return one_start();
    if (config::assets().empty()) {
        std::printf("gtk start-up: skipped, the interface was not built (no dist/ at configure time)\n");
        return 0;
    }
    if (!g_getenv("DISPLAY")) {
        // Under a virtual display when there is none.
        if (std::system("command -v xvfb-run >/dev/null 2>&1") == 0) {
            std::string cmd = "xvfb-run -a -s '-screen 0 1920x1080x24' '" + std::string(argv[0]) + "'";
            if (argc > 1) cmd += " '" + std::string(argv[1]) + "'";
            return std::system(cmd.c_str()) == 0 ? 0 : 1;
        }
        std::printf("gtk start-up: skipped, no display\n");
        return 0;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        std::string cmd = "'" + std::string(argv[0]) + "' --once 2>/dev/null";
        FILE* child = popen(cmd.c_str(), "r");
        if (!child) return 1;
        char line[64] = {};
        bool got = std::fgets(line, sizeof line, child) != nullptr;
        int status = pclose(child);
        if (!got || status != 0) {
            std::printf("run %d failed (status %d)\n", i + 1, status);
            continue;
        }
        times.push_back(std::atof(line));
        std::printf("run %d: %.0f ms to a painted window\n", i + 1, times.back());
    }
    if (times.empty()) return 1;
    std::sort(times.begin(), times.end());
    std::printf("gtk start-up to a painted window: median %.0f ms, best %.0f ms, worst %.0f ms over %zu runs\n",
                times[times.size() / 2], times.front(), times.back(), times.size());
    return 0;
}
