#include "lib/command_registration.h"
#include "lib/progress.h"
#include "migrator/candidates.h"
#include "migrator/move.h"

namespace orvik::mig {
namespace {

lib::Outcome reply(const Result<std::string>& result) {
    return result.ok() ? lib::Outcome::success(*result) : lib::Outcome::failure(result.error().text());
}

// Progress for one move or restore, named by the source exactly as the interface sent it.
CopyProgress progress_for(lib::App& app, const std::string& source) {
    auto emitter = std::make_shared<lib::ProgressEmitter>(app.host, "mig-progress", app.platform.clock);
    return [emitter, source](double percent, std::string_view file) {
        emit_mig_progress(*emitter, source, percent, file);
    };
}

}  // namespace

void register_commands(lib::CommandTable& table) {
    table.bind("mig_candidates", [](lib::App& app, const lib::CallArgs&) -> lib::Work {
        uint64_t threshold = lib::settings_snapshot(app.state).migrate_min_size;
        return [&app, threshold]() {
            Json rows = Json::array();
            for (const auto& row : list_mig_candidates(app.platform, app.pools, threshold))
                rows.push_back(serialize_candidate(row));
            return lib::Outcome::success(std::move(rows));
        };
    });
    table.bind("mig_custom", [](lib::App& app, const lib::CallArgs& args) -> lib::Work {
        auto path = args.get<std::string>("path");
        return [&app, path]() { return lib::Outcome::success(serialize_candidate(custom_candidate(app.platform, path))); };
    });
    table.bind("mig_move", [](lib::App& app, const lib::CallArgs& args) -> lib::Work {
        auto source = args.get<std::string>("source");
        auto drive = args.get<std::string>("drive");
        return [&app, source, drive]() {
            return reply(move_folder(app.platform, source, drive, progress_for(app, source), &app.pools));
        };
    });
    table.bind("mig_restore", [](lib::App& app, const lib::CallArgs& args) -> lib::Work {
        auto source = args.get<std::string>("source");
        return [&app, source]() {
            auto restored = restore_folder(app.platform, source, progress_for(app, source), &app.pools);
            return restored.ok() ? lib::Outcome::success() : lib::Outcome::failure(restored.error().text());
        };
    });
}

}  // namespace orvik::mig
