#include "app/command_registration.h"
#include "bridge/progress.h"
#include "migrator/candidates.h"
#include "migrator/move.h"
#include "migrator/recovery.h"

namespace orvik::mig {
namespace {

bridge::Outcome reply(const Result<std::string>& result) {
    return result.ok() ? bridge::Outcome::success(*result) : bridge::Outcome::failure(result.error().text());
}

// Progress for one move or restore, named by the source exactly as the interface sent it.
CopyProgress progress_for(app::App& app, const std::string& source) {
    auto emitter = std::make_shared<bridge::ProgressEmitter>(app.host, "mig-progress", app.platform.clock);
    return [emitter, source](double percent, std::string_view file) {
        emit_mig_progress(*emitter, source, percent, file);
    };
}

}  // namespace

void register_commands(bridge::CommandTable& table) {
    table.bind("mig_candidates", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        uint64_t threshold = app::settings_snapshot(app.state).migrate_min_size;
        return [&app, threshold]() {
            // A move or restore cut off earlier is finished or undone before the folders are shown.
            recover_interrupted_migration(app.platform, &app.pools);
            Json rows = Json::array();
            for (const auto& row : list_mig_candidates(app.platform, app.pools, threshold))
                rows.push_back(serialize_candidate(row));
            return bridge::Outcome::success(std::move(rows));
        };
    });
    table.bind("mig_custom", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto path = args.get<std::string>("path");
        return [&app, path]() { return bridge::Outcome::success(serialize_candidate(custom_candidate(app.platform, path))); };
    });
    table.bind("mig_move", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto source = args.get<std::string>("source");
        auto drive = args.get<std::string>("drive");
        return [&app, source, drive]() {
            return reply(move_folder(app.platform, source, drive, progress_for(app, source), &app.pools));
        };
    });
    table.bind("mig_restore", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        auto source = args.get<std::string>("source");
        return [&app, source]() {
            auto restored = restore_folder(app.platform, source, progress_for(app, source), &app.pools);
            return restored.ok() ? bridge::Outcome::success() : bridge::Outcome::failure(restored.error().text());
        };
    });
}

}  // namespace orvik::mig
