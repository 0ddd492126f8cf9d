#include "app/command_registration.h"
#include "bridge/progress.h"
#include "speedtest/speed_test.h"

namespace orvik::speedtest {

void register_commands(bridge::CommandTable& table) {
    table.bind("speed_test", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            uint64_t generation = speed_generation().fetch_add(1) + 1;
            bridge::ProgressEmitter emitter(app.host, "speed-progress", app.platform.clock);
            SpeedRun run{app.platform.http, speed_service_origin(), speed_generation(), generation, emitter, {}};
            auto result = run_speed_test(run);
            if (!result.ok()) return bridge::Outcome::failure(result.error().text());
            return bridge::Outcome::success(serialize_speed_result(*result));
        };
    });
    table.bind("speed_cancel", [](app::App&, const bridge::CallArgs&) -> bridge::Work {
        return [] {
            speed_generation().fetch_add(1);
            return bridge::Outcome::success();
        };
    });
}

}  // namespace orvik::speedtest
