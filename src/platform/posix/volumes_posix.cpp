// Drives of machine.json, with the space of the host folder behind each.
#include <sys/statvfs.h>

#include "platform/posix/services_posix.h"
#include "util/winpath.h"

namespace orvik::platform::posix {
namespace {

void fill_space(const Drive& drive, uint64_t& total, uint64_t& free) {
    struct statvfs vfs {};
    if (::statvfs(drive.folder.c_str(), &vfs) == 0) {
        total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
        free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    }
    if (drive.total) total = *drive.total;
    if (drive.free) free = *drive.free;
}

}  // namespace

std::vector<VolumeInfo> PosixVolumes::list() {
    std::vector<VolumeInfo> out;
    for (const auto& drive : m_machine.drives()) {
        VolumeInfo info;
        info.mount = drive.letter + "\\";
        info.label = drive.label;
        info.file_system = drive.file_system;
        info.removable = drive.removable;
        fill_space(drive, info.total, info.free);
        // A volume mounted in folders too has those as its further mount paths.
        info.mounts.push_back(info.mount);
        for (std::string mount : drive.folder_mounts) {
            if (mount.empty()) continue;
            if (mount.back() != '\\') mount.push_back('\\');
            info.mounts.push_back(std::move(mount));
        }
        out.push_back(std::move(info));
    }
    return out;
}

Result<uint64_t> PosixVolumes::free_space(std::string_view path) {
    auto drive = m_machine.drive(winpath::drive_of(path));
    if (!drive) return Error::from_code(ErrorCode::NotFound, "drive of " + std::string(path));
    uint64_t total = 0, free = 0;
    fill_space(*drive, total, free);
    return free;
}

}  // namespace orvik::platform::posix
