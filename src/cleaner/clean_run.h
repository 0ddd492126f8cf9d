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

// Why files or Recycle Bin items stayed; the names are the reply's keys.
struct SkipReasons {
    uint64_t in_use = 0;     // "inUse": another program holds them
    uint64_t denied = 0;     // "denied": access denied (protected)
    uint64_t changed = 0;    // "changed": written again since the scan, or the way to them changed
    uint64_t failed = 0;     // "failed": the system refused them otherwise
    // "readOnlyDrive": read-only Recycle Bin items their drive cannot delete as they are
    uint64_t read_only_drive = 0;
    uint64_t total() const { return in_use + denied + changed + failed + read_only_drive; }
};

struct CleanReport {
    uint64_t freed = 0;
    uint64_t deleted = 0;
    uint64_t skipped = 0;  // every item that stayed: the sum of `why`
    uint64_t registry = 0;
    SkipReasons why;
};
// {"freed","deleted","skipped","registry","skippedWhy":{"inUse","denied","changed","failed",
// "readOnlyDrive"}}.
Json to_json(const CleanReport& report);

// Deletes what the chosen items found; registry keys are saved first through `exporter`
// into `backup_dir`, and only saved keys are deleted, in the views saved.
CleanReport clean_items(app::App& app, const std::string& module, const std::vector<std::string>& ids,
                        const std::string& backup_dir, const KeyExporter& exporter);

}  // namespace orvik::cleaner
