// The groups of the last duplicate scan, which deletion checks its requests against.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvik::dup {

struct ScannedGroup {
    uint64_t size = 0;  // bytes of one copy
    // Path and last-write time in milliseconds since the Unix epoch.
    std::vector<std::pair<std::string, int64_t>> files;
};

}  // namespace orvik::dup
