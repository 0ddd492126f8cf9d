// Deletion of chosen copies, checked against the last scan's snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "platform/platform.h"
#include "util/json.h"

namespace orvik::dup {

struct DeleteReport {
    uint64_t deleted = 0;             // every copy removed, to the Recycle Bin or for good
    uint64_t recycled = 0;            // of those, the copies that went to the Recycle Bin
    uint64_t recycled_bytes = 0;      // their scanned sizes: still on the disk, in the bin
    uint64_t freed = 0;               // scanned sizes of the copies deleted for good
    std::vector<std::string> failed;  // requested paths not removed, as sent
    // Of `failed`, why: no longer the file the scan saw (written, replaced or moved since), in
    // use, access denied, kept as the group's last intact copy, or refused otherwise.
    std::vector<std::string> changed;  // the changed paths, as sent
    uint64_t in_use = 0;
    uint64_t denied = 0;
    uint64_t last_copy = 0;
    uint64_t other = 0;
};

// The path is still a plain file (not a folder, not a link) of this size and last-write time.
bool file_unchanged(platform::FileSystem& fs, std::string_view path, uint64_t size, int64_t modified);

// Removes the requested copies that are unchanged since the scan, permanently or to the
// Recycle Bin, always leaving one intact file of each group's content, and takes them out of
// the snapshot, the changed ones too (they no longer match their group). Holds the snapshot's
// lock throughout.
DeleteReport delete_duplicates(platform::FileSystem& fs, platform::Shell& shell, app::AppState& state,
                               const std::vector<std::string>& paths, bool permanent);

// The paths whose drive keeps no Recycle Bin (anything not on a lettered drive included).
std::vector<std::string> paths_without_recycle_bin(platform::Shell& shell, const std::vector<std::string>& paths);

Json to_json(const DeleteReport& report);

}  // namespace orvik::dup
