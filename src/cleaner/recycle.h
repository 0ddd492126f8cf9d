// Measuring and emptying the Recycle Bin of all drives, for the Toolbox and the clean run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "util/json.h"

namespace orvik::cleaner {

struct RecycleBinTotals {
    uint64_t bytes = 0;
    uint64_t items = 0;
};

// The bins' total size and item count; (0, 0) when the shell cannot say.
RecycleBinTotals query_recycle_bin(platform::Shell& shell);

// Items that stayed for one reason: "denied" (access denied: protected items), "inUse",
// "readOnlyDrive" (read-only items their drive cannot delete as they are), "failed" (refused
// otherwise), "notDeleted" (the shell said it emptied the bins, yet the items are still there,
// as Wine's does).
struct LeftForReason {
    std::string reason;
    uint64_t items = 0;
    uint64_t bytes = 0;
};

// What emptying the bins did: what went, what stayed and why.
struct EmptyingReport {
    uint64_t removed_bytes = 0;
    uint64_t removed_items = 0;
    uint64_t left_bytes = 0;
    uint64_t left_items = 0;
    // Why items stayed: "" when none did, else the first of `reasons`.
    std::string reason;
    // One entry per reason, in a fixed order; their items add up to left_items.
    std::vector<LeftForReason> reasons;
    bool emptied() const { return left_items == 0; }
};

// Empties every bin without a dialog and measures the bins before and after. What the shell
// leaves (read-only items) the program deletes as it is (Shell::delete_left_in_recycle_bin),
// changing no attribute. An emptying that failed (as the shell reports for an already empty bin)
// and finds no item left is emptied; a failed emptying whose result cannot be checked counts
// everything as left.
EmptyingReport empty_recycle_bin(platform::Shell& shell);
// {"removedBytes","removedItems","leftBytes","leftItems","reason","reasons":[{"reason","items",
// "bytes"}]}: the empty_recycle reply.
Json to_json(const EmptyingReport& report);

}  // namespace orvik::cleaner
