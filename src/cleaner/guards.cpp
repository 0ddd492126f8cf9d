#include "cleaner/guards.h"

#include <algorithm>

#include "util/text.h"
#include "util/winpath.h"

namespace orvik::cleaner {
namespace {

std::string trim_backslashes(std::string text) {
    while (!text.empty() && text.back() == '\\') text.pop_back();
    return text;
}

}  // namespace

std::string guard_key(platform::FileSystem& fs, std::string_view folder) {
    std::string path = winpath::canonical(folder);
    if (!path.empty()) {
        auto final_path = fs.final_path(path);
        if (final_path.ok() && !final_path->empty()) path = winpath::canonical(*final_path);
    }
    return winpath::comparison_key(path);
}

std::optional<FolderTarget> folder_target(platform::FileSystem& fs, std::string_view folder) {
    auto final_path = fs.final_path(folder);
    if (!final_path.ok() || final_path->empty()) return std::nullopt;
    auto st = fs.stat(*final_path);
    if (!st.ok()) return std::nullopt;
    return FolderTarget{winpath::comparison_key(winpath::canonical(*final_path)), std::move(*st)};
}

FoundRoot found_root(std::string_view folder, const FolderTarget& target) {
    return FoundRoot{winpath::normalize(folder), target.guard_key,
                     platform::identity_of(target.stat).value_or(platform::FileIdentity{}), {}};
}

size_t path_component_count(std::string_view canonical_path) {
    size_t count = winpath::components(canonical_path).size();
    if (!winpath::drive_of(canonical_path).empty() && winpath::is_absolute(canonical_path)) ++count;
    else if (!winpath::drive_of(canonical_path).empty() && canonical_path.size() == 2) ++count;
    return count;
}

void ProtectedFolders::add(platform::FileSystem& fs, std::string_view folder) {
    std::string entry = text::unicode_lower(trim_backslashes(std::string(folder)));
    m_entries.push_back(entry);
    if (!entry.empty()) m_keys.push_back(guard_key(fs, entry));
}

bool ProtectedFolders::contains(std::string_view key) const {
    return std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end();
}

ProtectedFolders ProtectedFolders::from_system(platform::Platform& platform) {
    ProtectedFolders folders;
    auto value = [&](std::string_view name) -> std::string {
        auto found = platform.env.get(name);
        return found ? text::unicode_lower(trim_backslashes(*found)) : std::string();
    };
    std::string windir = value("WINDIR");
    folders.add(platform.fs, windir + "\\system32");
    folders.add(platform.fs, windir + "\\syswow64");
    folders.add(platform.fs, windir + "\\winsxs");
    folders.add(platform.fs, windir);
    for (std::string_view name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "USERPROFILE",
                                  "APPDATA", "LOCALAPPDATA", "PUBLIC", "OneDrive", "OneDriveConsumer",
                                  "OneDriveCommercial"}) {
        auto found = platform.env.get(name);
        if (found && !found->empty()) folders.add(platform.fs, value(name));
    }
    auto profile = platform.env.get("USERPROFILE");
    if (profile && !profile->empty()) {
        std::string home = value("USERPROFILE");
        folders.add(platform.fs, home + "\\appdata");
        folders.add(platform.fs, home + "\\appdata\\locallow");
        size_t cut = home.find_last_of('\\');
        if (cut != std::string::npos) folders.add(platform.fs, home.substr(0, cut));
    }
    using platform::KnownFolder;
    for (KnownFolder known : {KnownFolder::Desktop, KnownFolder::Documents, KnownFolder::Downloads,
                              KnownFolder::Pictures, KnownFolder::Music, KnownFolder::Videos}) {
        if (auto path = platform.env.known_folder(known)) folders.add(platform.fs, *path);
    }
    return folders;
}

bool may_sweep(platform::FileSystem& fs, const ProtectedFolders& protected_folders, std::string_view folder) {
    return may_sweep_key(protected_folders, guard_key(fs, folder));
}

bool may_sweep_key(const ProtectedFolders& protected_folders, std::string_view key) {
    if (path_component_count(key) < 3) return false;
    return !protected_folders.contains(key);
}

}  // namespace orvik::cleaner
