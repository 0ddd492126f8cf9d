#include "cleaner/clean_run.h"
#include "cleaner/recycle.h"
#include "cleaner/reg_backup.h"
#include "cleaner/scan.h"
#include "icons/icons.h"
#include "app/command_registration.h"
#include "util/files.h"
#include "util/winpath.h"
#include "winapp2/rule_paths.h"

namespace orvik::cleaner {
namespace {

using app::App;
using bridge::CallArgs;
using bridge::Outcome;
using bridge::Work;

}  // namespace

void register_commands(bridge::CommandTable& table) {
    table.bind("clean_scan", [](App& app, const CallArgs& args) -> Work {
        auto module = args.get<std::string>("module");
        return [&app, module]() {
            Json reply = Json::array();
            for (const CleanItem& item : scan_module(app, module)) reply.push_back(to_json(item));
            return Outcome::success(std::move(reply));
        };
    });
    table.bind("clean_run", [](App& app, const CallArgs& args) -> Work {
        auto module = args.get<std::string>("module");
        auto ids = args.get<std::vector<std::string>>("ids");
        return [&app, module, ids]() {
            std::string backup_dir = winpath::join(util::data_dir(app.platform), "backup");
            CleanReport report = clean_items(app, module, ids, backup_dir, registry_exporter(app.platform));
            return Outcome::success(to_json(report));
        };
    });
    table.bind("clean_cancel", [](App& app, const CallArgs& args) -> Work {
        auto module = args.get<std::string>("module");
        return [&app, module]() {
            module_state(app.state, module).cancelled.exchange(true);
            return Outcome::success();
        };
    });
    // Answered at once as far as the bridge goes, but the rows are built on the blocking pool:
    // a clean run of the module holds the results for its whole length, and the main thread
    // must not wait for it.
    table.bind_deferred("clean_details", [](App& app, const CallArgs& args, bridge::ReplyFn reply) {
        auto module = args.get<std::string>("module");
        auto id = args.get<std::string>("id");
        auto limit = args.get<uint64_t>("limit");
        auto rows = std::make_shared<Json>();
        app.pools.run_blocking(
            [&app, module, id, limit, rows]() { *rows = to_json(clean_details(app.state, module, id, limit)); },
            [rows, reply](const std::string& failure) {
                reply(failure.empty() ? Outcome::success(*rows) : Outcome::failure(failure));
            });
    });
    table.bind("recycle_info", [](App& app, const CallArgs&) -> Work {
        return [&app]() {
            RecycleBinTotals totals = query_recycle_bin(app.platform.shell);
            return Outcome::success(Json::array({totals.bytes, totals.items}));
        };
    });
    table.bind("empty_recycle", [](App& app, const CallArgs&) -> Work {
        return [&app]() { return Outcome::success(to_json(empty_recycle_bin(app.platform.shell))); };
    });
    table.bind("file_icons", [](App& app, const CallArgs& args) -> Work {
        auto paths = args.get<std::vector<std::string>>("paths");
        return [&app, paths = std::move(paths)]() {
            icons::IconSources sources{
                app.platform.fs, app.platform.shell,
                [&app](std::string_view rule_path) { return winapp2::expand_rule_path(app.platform, rule_path); },
                icons::process_icon_cache()};
            return Outcome::success(icons::lookup_file_icons(sources, paths));
        };
    });
}

}  // namespace orvik::cleaner
