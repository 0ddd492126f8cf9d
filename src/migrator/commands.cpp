#include <atomic>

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

// Progress for one move or restore, named by the source exactly as the interface sent it. Each
// step goes out as it begins (forced); the copy's events carry the step they belong to, so the
// last one, after the clean-up, says so.
MoveProgress progress_for(app::App& app, const std::string& source) {
    auto emitter = std::make_shared<bridge::ProgressEmitter>(app.host, "mig-progress", app.platform.clock);
    auto current = std::make_shared<std::atomic<MigStep>>(MigStep::Prepare);
    MoveProgress progress;
    progress.copy = [emitter, source, current](double percent, std::string_view file) {
        emit_mig_progress(*emitter, source, percent, file, current->load());
    };
    progress.step = [emitter, source, current](MigStep step) {
        current->store(step);
        double percent = step == MigStep::Prepare || step == MigStep::Copy ? 0.0 : 1.0;
        emit_mig_progress(*emitter, source, percent, "", step, true);
    };
    return progress;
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
