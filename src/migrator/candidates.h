// The folders worth moving: known folders on the system drive, big application-data and
// developer folders, and folders moved earlier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/tasks.h"
#include "platform/platform.h"
#include "util/json.h"

namespace orvik::mig {

struct MigCandidate {
    std::string id;
    std::string kind;  // "known", "app" or "custom"
    std::string name;
    std::string path;
    uint64_t size = 0;
    bool migrated = false;
    std::optional<std::string> target;
    // Why a folder not moved yet cannot move (move_blocker's code); none when it can.
    std::optional<std::string> blocked;
};

Json serialize_candidate(const MigCandidate& candidate);

// With `pools`, the folder is sized on several threads.
MigCandidate build_candidate(platform::FileSystem& fs, std::string id, std::string kind, std::string name,
                             std::string_view folder, bridge::Pools* pools = nullptr);
std::vector<MigCandidate> list_mig_candidates(platform::Platform& platform, bridge::Pools& pools, uint64_t threshold);
MigCandidate custom_candidate(platform::Platform& platform, std::string_view path);

}  // namespace orvik::mig
