// Item details and the clean run: both work on the results the last scan of a module stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cleaner/reg_backup.h"
#include "app/app.h"
#include "util/json.h"

namespace orvik::cleaner {

struct CleanDetail {
    std::string path;
    uint64_t size = 0;
};
// An item's largest files, then its registry entries, at most `limit` rows.
std::vector<CleanDetail> clean_details(app::AppState& state, const std::string& module, const std::string& id,
                                       uint64_t limit);
Json to_json(const std::vector<CleanDetail>& rows);

struct CleanReport {
    uint64_t freed = 0;
    uint64_t deleted = 0;
    uint64_t skipped = 0;
    uint64_t registry = 0;
};
Json to_json(const CleanReport& report);

// Deletes what the chosen items found; registry keys are saved first through `exporter`
// into `backup_dir`, and only saved keys are deleted, in the views saved.
CleanReport clean_items(app::App& app, const std::string& module, const std::vector<std::string>& ids,
                        const std::string& backup_dir, const KeyExporter& exporter);

}  // namespace orvik::cleaner
