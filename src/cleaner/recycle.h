// Measuring and emptying the Recycle Bin of all drives, for the Toolbox and the clean run.
#pragma once

#include <cstdint>

#include "platform/shell.h"

namespace orvik::cleaner {

struct RecycleBinTotals {
    uint64_t bytes = 0;
    uint64_t items = 0;
};

// The bins' total size and item count; (0, 0) when the shell cannot say.
RecycleBinTotals query_recycle_bin(platform::Shell& shell);

// Empties every bin without a dialog. True when the bin ends empty: the emptying succeeded,
// or it failed (as the shell reports for an already empty bin) and a fresh query finds no
// item. A failed emptying whose result cannot be checked is a failure.
bool empty_recycle_bin(platform::Shell& shell);

}  // namespace orvik::cleaner
