#include "app/command_registration.h"
#include "system/drives.h"
#include "system/live_stats.h"
#include "system/sys_info.h"
#include "system/toolbox.h"

namespace orvik::system {

void register_commands(bridge::CommandTable& table) {
    table.bind("drives", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            Json rows = Json::array();
            for (const auto& drive : list_drives(app.platform)) rows.push_back(serialize_drive(drive));
            return bridge::Outcome::success(std::move(rows));
        };
    });
    table.bind("sys_info", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() { return bridge::Outcome::success(serialize_sys_info(collect_sys_info(app.platform))); };
    });
    table.bind("live_stats", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            return bridge::Outcome::success(
                serialize_live_stats(live_stats(app.state.live, app.platform.sampler, app.platform.clock)));
        };
    });
    table.bind("memory_boost", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() { return bridge::Outcome::success(trim_working_sets(app.platform)); };
    });
    table.bind("flush_dns", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() { return bridge::Outcome::success(flush_dns_blocking(app.platform)); };
    });
}

}  // namespace orvik::system
