// winupdate_status and winupdate_set.
#include "lib/command_registration.h"
#include "winupdate/winupdate.h"

namespace orvik::winupdate {

void register_commands(lib::CommandTable& table) {
    table.bind("winupdate_status", [](lib::App& app, const lib::CallArgs&) -> lib::Work {
        return [&app]() { return lib::Outcome::success(status_json(read_winupdate_status(app.platform))); };
    });
    table.bind("winupdate_set", [](lib::App& app, const lib::CallArgs& args) -> lib::Work {
        bool enabled = args.get<bool>("enabled");
        return [&app, enabled]() {
            auto status = apply_winupdate(app.platform, enabled);
            if (!status.ok()) return lib::Outcome::failure(status.error().text());
            return lib::Outcome::success(status_json(*status));
        };
    });
}

}  // namespace orvik::winupdate
