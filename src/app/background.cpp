#include "app/background.h"

#include <thread>

#include "autostart/autostart.h"
#include "stats/usage_ping.h"
#include "util/startup_trace.h"
#include "winapp2/store.h"

namespace orvik::app {

void start_background_work(platform::Platform& platform, const config::Configuration& configuration) {
    std::thread([&platform, version = configuration.app.version]() {
        try {
            (void)winapp2::load_rule_store(platform);
            util::startup_mark("rules loaded");
            autostart::repair_autostart_task(platform, version);
            util::startup_mark("sign-in task checked");
        } catch (...) {
            // A failure here only means the rules load on first use.
        }
    }).detach();
    stats::start_usage_ping(platform, config::usage_endpoint(), configuration.app.version);
}

}  // namespace orvik::app
