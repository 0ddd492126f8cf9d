// The groups of the last duplicate scan, which deletion checks its requests against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace orvik::dup {

using platform::FileIdentity;

// One file as the scan saw it.
struct ScannedFile {
    ScannedFile() = default;
    ScannedFile(std::string path_, int64_t modified_, std::optional<FileIdentity> identity_ = std::nullopt,
                std::string root_ = {})
        : path(std::move(path_)), modified(modified_), identity(identity_), root(std::move(root_)) {}

    std::string path;
    int64_t modified = 0;  // last write, milliseconds since the Unix epoch
    // The file the path led to at scan time; none when it could not be read (such a copy is
    // never deleted).
    std::optional<FileIdentity> identity;
    // The scan root it was found below, as given; empty when the file was a root itself. No
    // folder between the two was a link then, and none may be one at deletion.
    std::string root;

    bool operator==(const ScannedFile&) const = default;
};

struct ScannedGroup {
    uint64_t size = 0;  // bytes of one copy
    std::vector<ScannedFile> files;  // oldest first
};

}  // namespace orvik::dup
