// winupdate_status and winupdate_set.
#include "app/command_registration.h"
#include "winupdate/winupdate.h"

namespace orvik::winupdate {

void register_commands(bridge::CommandTable& table) {
    table.bind("winupdate_status", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() { return bridge::Outcome::success(status_json(read_winupdate_status(app.platform))); };
    });
    table.bind("winupdate_set", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        bool enabled = args.get<bool>("enabled");
        return [&app, enabled]() {
            auto status = apply_winupdate(app.platform, enabled);
            if (!status.ok()) return bridge::Outcome::failure(status.error().text());
            return bridge::Outcome::success(status_json(*status));
        };
    });
}

}  // namespace orvik::winupdate
