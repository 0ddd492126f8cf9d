#include "app/command_registration.h"
#include "system/drives.h"

namespace orvik::system {

void register_commands(bridge::CommandTable& table) {
    table.bind("drives", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            Json rows = Json::array();
            for (const auto& drive : list_drives(app.platform)) rows.push_back(serialize_drive(drive));
            return bridge::Outcome::success(std::move(rows));
        };
    });
}

}  // namespace orvik::system
