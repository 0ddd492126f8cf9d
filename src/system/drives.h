// The machine's fixed and removable drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/json.h"

namespace orvik::system {

struct DriveInfo {
    std::string mount;               // "C:" (trailing backslashes removed)
    std::vector<std::string> paths;  // the volume's other mount paths, the same way ("C:\\Mounts\\Backup")
    std::string label;
    uint64_t total = 0;
    uint64_t free = 0;
    bool removable = false;
    bool system = false;
    std::string fs;
};

// One per volume, sorted by mount, without repeated mounts or volumes of size 0.
std::vector<DriveInfo> list_drives(platform::Platform& platform);
Json serialize_drive(const DriveInfo& drive);

}  // namespace orvik::system
