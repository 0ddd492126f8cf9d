#include "cleaner/recycle.h"
#include "icons/icons.h"
#include "lib/command_registration.h"

namespace orvik::cleaner {
namespace {

using lib::App;
using lib::CallArgs;
using lib::Outcome;
using lib::Work;

}  // namespace

void register_commands(lib::CommandTable& table) {
    table.bind("recycle_info", [](App& app, const CallArgs&) -> Work {
        return [&app]() {
            RecycleBinTotals totals = query_recycle_bin(app.platform.shell);
            return Outcome::success(Json::array({totals.bytes, totals.items}));
        };
    });
    table.bind("empty_recycle", [](App& app, const CallArgs&) -> Work {
        return [&app]() { return Outcome::success(empty_recycle_bin(app.platform.shell)); };
    });
    table.bind("file_icons", [](App& app, const CallArgs& args) -> Work {
        auto paths = args.get<std::vector<std::string>>("paths");
        return [&app, paths = std::move(paths)]() {
            icons::IconSources sources{app.platform.fs, app.platform.shell, {}, icons::process_icon_cache()};
            return Outcome::success(icons::lookup_file_icons(sources, paths));
        };
    });
}

}  // namespace orvik::cleaner
