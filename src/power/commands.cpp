#include "app/command_registration.h"
#include "power/power.h"

namespace orvik::power {

void register_commands(bridge::CommandTable& table) {
    table.bind("power_schedule", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto action = args.get<std::string>("action");
        auto minutes = args.get<uint64_t>("minutes");
        return [&app, action = std::move(action), minutes] {
            auto result = process_power_actions(app.platform).schedule(action, minutes);
            if (!result.state) return bridge::Outcome::failure(result.error);
            return bridge::Outcome::success(serialize_power_state(*result.state));
        };
    });
    table.bind("power_cancel", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app] { return bridge::Outcome::success(serialize_power_state(process_power_actions(app.platform).cancel())); };
    });
    table.bind("power_state", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app] { return bridge::Outcome::success(serialize_power_state(process_power_actions(app.platform).state())); };
    });
}

}  // namespace orvik::power
