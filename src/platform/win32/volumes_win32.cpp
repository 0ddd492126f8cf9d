#include <vector>

#include "platform/volumes.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/win32_util.h"

namespace orvik::platform::win32 {
namespace {

class Win32Volumes final : public Volumes {
public:
    std::vector<VolumeInfo> list() override {
        std::vector<VolumeInfo> volumes;
        wchar_t roots[512];
        DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(roots)), roots);
        if (length == 0 || length > std::size(roots)) return volumes;
        // "A:\", "C:\", ... each NUL-terminated, in letter order.
        for (const wchar_t* root = roots; *root; root += wcslen(root) + 1) {
            UINT type = GetDriveTypeW(root);
            if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
            wchar_t label[MAX_PATH + 1] = {};
            wchar_t file_system[32] = {};
            // A reader without a medium has no volume information: not listed.
            if (!GetVolumeInformationW(root, label, static_cast<DWORD>(std::size(label)), nullptr, nullptr, nullptr,
                                       file_system, static_cast<DWORD>(std::size(file_system))))
                continue;
            VolumeInfo info;
            info.mount = narrow(root);
            info.label = narrow(label);
            info.file_system = narrow(file_system);
            info.removable = type == DRIVE_REMOVABLE;
            ULARGE_INTEGER available{}, total{}, free{};
            if (GetDiskFreeSpaceExW(root, &available, &total, &free)) {
                info.total = total.QuadPart;
                info.free = free.QuadPart;
            }
            volumes.push_back(std::move(info));
        }
        return volumes;
    }

    Result<uint64_t> free_space(std::string_view path) override {
        std::wstring folder = plain_path(path);
        if (folder.size() == 2 && folder[1] == L':') folder.push_back(L'\\');  // "D:" means the drive
        ULARGE_INTEGER available{};
        if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
            return last_error("GetDiskFreeSpaceExW");
        return static_cast<uint64_t>(available.QuadPart);
    }
};

}  // namespace

std::unique_ptr<Volumes> make_volumes() { return std::make_unique<Win32Volumes>(); }

}  // namespace orvik::platform::win32
