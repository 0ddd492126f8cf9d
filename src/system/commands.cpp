#include "lib/command_registration.h"
#include "system/drives.h"

namespace orvik::system {

void register_commands(lib::CommandTable& table) {
    table.bind("drives", [](lib::App& app, const lib::CallArgs&) -> lib::Work {
        return [&app]() {
            Json rows = Json::array();
            for (const auto& drive : list_drives(app.platform)) rows.push_back(serialize_drive(drive));
            return lib::Outcome::success(std::move(rows));
        };
    });
}

}  // namespace orvik::system
