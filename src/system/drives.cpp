#include "system/drives.h"

#include <algorithm>

#include "util/text.h"

namespace orvik::system {

std::vector<DriveInfo> list_drives(platform::Platform& platform) {
    auto system_value = platform.env.get("SYSTEMDRIVE");
    std::string system_drive = text::ascii_upper(system_value ? *system_value : "C:");
    std::vector<DriveInfo> drives;
    for (const auto& volume : platform.volumes.list()) {
        if (volume.total == 0) continue;
        auto without_slash = [](std::string path) {
            while (!path.empty() && path.back() == '\\') path.pop_back();
            return path;
        };
        DriveInfo drive;
        drive.mount = without_slash(volume.mount);
        for (const auto& path : volume.mounts)
            if (std::string other = without_slash(path); !text::iequals_ascii(other, drive.mount))
                drive.paths.push_back(std::move(other));
        drive.label = volume.label;
        drive.total = volume.total;
        drive.free = volume.free;
        drive.removable = volume.removable;
        drive.system = text::iequals_ascii(drive.mount, system_drive);
        drive.fs = volume.file_system;
        drives.push_back(std::move(drive));
    }
    std::stable_sort(drives.begin(), drives.end(), [](const DriveInfo& a, const DriveInfo& b) { return a.mount < b.mount; });
    drives.erase(std::unique(drives.begin(), drives.end(),
                             [](const DriveInfo& a, const DriveInfo& b) { return a.mount == b.mount; }),
                 drives.end());
    return drives;
}

Json serialize_drive(const DriveInfo& drive) {
    Json out = Json::object();
    out["mount"] = drive.mount;
    out["paths"] = drive.paths;
    out["label"] = drive.label;
    out["total"] = drive.total;
    out["free"] = drive.free;
    out["removable"] = drive.removable;
    out["system"] = drive.system;
    out["fs"] = drive.fs;
    return out;
}

}  // namespace orvik::system
