// Mounted drives and their space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace orvik::platform {

struct VolumeInfo {
    std::string mount;                // "C:\": the first of `mounts`
    std::vector<std::string> mounts;  // every mount path: drive letters first, then folders
    std::string label;
    std::string file_system;  // "NTFS", "FAT32", ...
    uint64_t total = 0;
    uint64_t free = 0;        // free bytes of the volume (free_space() gives the user's share)
    bool removable = false;
};

class Volumes {
public:
    virtual ~Volumes() = default;
    // Every fixed or removable volume with a mount path and a readable volume, once, with all
    // its mount paths (a drive letter C:\ and folders such as C:\Mounts\Data\).
    virtual std::vector<VolumeInfo> list() = 0;
    // Free bytes available to the user on the drive holding `path`.
    virtual Result<uint64_t> free_space(std::string_view path) = 0;
};

}  // namespace orvik::platform
