// What a wide rule may sweep: never a drive root, never one of the system, program or profile
// folders. Folders are compared in their canonical form ("." and ".." resolved, "/" and "\"
// alike, trailing dots and spaces dropped, links followed to the final folder), so no
// spelling of a protected folder gets past the test.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaner/records.h"
#include "platform/platform.h"

namespace orvik::cleaner {

class ProtectedFolders {
public:
    // From the environment and the known folders.
    static ProtectedFolders from_system(platform::Platform& platform);
    // Lower case, without trailing backslashes, in the order they were given.
    const std::vector<std::string>& entries() const { return m_entries; }
    bool contains(std::string_view guard_key) const;

    void add(platform::FileSystem& fs, std::string_view folder);

private:
    std::vector<std::string> m_entries;   // as configured
    std::vector<std::string> m_keys;      // canonical comparison forms
};

// The canonical comparison form of a folder: lower case, backslashes, no trailing backslash,
// "." and ".." resolved, and the final path through links where the folder exists.
std::string guard_key(platform::FileSystem& fs, std::string_view folder);

// Where a folder to be walked leads now: the guard key of its final path and what is there.
struct FolderTarget {
    std::string guard_key;
    platform::FileStat stat;  // of the final path, identity included
};
// Nothing when the final path cannot be read: the folder is gone, or a link on the way leads
// where no drive letter reaches (off the simulated machine, a volume without a letter). The
// path is taken as the walk and the deletions take it, so a link before a ".." counts.
std::optional<FolderTarget> folder_target(platform::FileSystem& fs, std::string_view folder);
// A walked folder as the scan records it, before its walks add the folders below it.
FoundRoot found_root(std::string_view folder, const FolderTarget& target);

// Components as a path library counts them: the drive and the root count one each
// ("C:\" has 2, "C:\Windows" 3).
size_t path_component_count(std::string_view canonical_path);

// Whether a wide rule may walk `folder`: at least three components and no protected folder,
// both in canonical form.
bool may_sweep(platform::FileSystem& fs, const ProtectedFolders& protected_folders, std::string_view folder);
// The same test on a guard key already worked out.
bool may_sweep_key(const ProtectedFolders& protected_folders, std::string_view guard_key);

}  // namespace orvik::cleaner
