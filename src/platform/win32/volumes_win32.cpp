#include <algorithm>
#include <vector>

#include "platform/volumes.h"
#include "platform/win32/services_win32.h"
#include "platform/win32/win32_util.h"

namespace orvik::platform::win32 {
namespace {

// Every volume's name (\\?\Volume{GUID}\), all collected before any is examined.
std::vector<std::wstring> volume_names() {
    std::vector<std::wstring> names;
    wchar_t name[MAX_PATH + 1];
    HANDLE find = FindFirstVolumeW(name, static_cast<DWORD>(std::size(name)));
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        names.emplace_back(name);
    } while (FindNextVolumeW(find, name, static_cast<DWORD>(std::size(name))));
    FindVolumeClose(find);
    return names;
}

// The volume's mount paths (drive letters and folders, each with its trailing backslash).
std::vector<std::wstring> mount_paths(const std::wstring& volume) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (int attempt = 0; attempt < 10; ++attempt) {
        DWORD needed = 0;
        if (GetVolumePathNamesForVolumeNameW(volume.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()), &needed)) {
            std::vector<std::wstring> paths;
            for (const wchar_t* at = buffer.data(); *at; at += wcslen(at) + 1) paths.emplace_back(at);
            return paths;
        }
        if (GetLastError() != ERROR_MORE_DATA || needed <= buffer.size()) return {};
        buffer.assign(needed, L'\0');
    }
    return {};
}

class Win32Volumes final : public Volumes {
public:
    std::vector<VolumeInfo> list() override {
        std::vector<VolumeInfo> volumes;
        for (const auto& name : volume_names()) {
            std::vector<std::wstring> mounts = mount_paths(name);
            if (mounts.empty()) continue;
            // Type and volume information are asked through the first mount path: the same
            // volume, and a path form every system (Wine too) answers for.
            const std::wstring& root = mounts.front();
            UINT type = GetDriveTypeW(root.c_str());
            if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
            wchar_t label[MAX_PATH + 1] = {};
            wchar_t file_system[32] = {};
            // A reader without a medium has no volume information: not listed.
            if (!GetVolumeInformationW(root.c_str(), label, static_cast<DWORD>(std::size(label)), nullptr, nullptr,
                                       nullptr, file_system, static_cast<DWORD>(std::size(file_system))))
                continue;
            // One row per volume: its drive letters first (the system gives no order), then its
            // folder mounts.
            std::stable_partition(mounts.begin(), mounts.end(), [](const std::wstring& m) { return m.size() == 3; });
            VolumeInfo info;
            for (const auto& mount : mounts) info.mounts.push_back(narrow(mount));
            info.mount = info.mounts.front();
            info.label = narrow(label);
            info.file_system = narrow(file_system);
            info.removable = type == DRIVE_REMOVABLE;
            ULARGE_INTEGER available{}, total{}, free{};
            if (GetDiskFreeSpaceExW(mounts.front().c_str(), &available, &total, &free)) {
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
