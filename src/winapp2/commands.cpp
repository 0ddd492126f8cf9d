#include "lib/command_registration.h"
#include "winapp2/store.h"

namespace orvik::winapp2 {

void register_commands(lib::CommandTable& table) {
    table.bind("update_rules", [](lib::App& app, const lib::CallArgs&) -> lib::Work {
        return [&app]() {
            auto version = download_rules(app.platform, rules_url(app.platform));
            if (!version.ok()) return lib::Outcome::failure(version.error().text());
            return lib::Outcome::success(Json(*version));
        };
    });
}

}  // namespace orvik::winapp2
