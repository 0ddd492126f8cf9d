/*
 * Binds the update_rules command, whose deferred work downloads, checks and saves a new rules
 * file, then answers with its version or with the failure text.
 */
#include "app/command_registration.h"
#include "winapp2/store.h"

namespace orvik::winapp2 {

void register_commands(bridge::CommandTable& table) {
    table.bind("update_rules", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            auto version = download_rules(app.platform, rules_url(app.platform));
            if (!version.ok()) return bridge::Outcome::failure(version.error().text());
            return bridge::Outcome::success(Json(*version));
        };
    });
}

}  // namespace orvik::winapp2
