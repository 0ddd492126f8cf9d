// Deleting what a scan found, checked again at deletion time: a file is removed only while it
// still lies under the folder its rule walked, that folder still resolves to where it did at
// scan time, and no folder on the way has become a link or junction since. A link that took
// a file's place is removed itself, never what it points to.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cleaner/records.h"
#include "platform/file_system.h"
#include "util/folder_way.h"

namespace orvik::cleaner {

// One per clean run: remembers the folders it has already checked.
class Deleter {
public:
    explicit Deleter(platform::FileSystem& fs) : m_fs(fs) {}

    enum class Removal {
        Removed,
        Gone,    // no longer there: neither removed nor skipped
        Stayed,  // still there (in use, denied) or the way to it changed
    };
    // Removes a file found below `root`; a read-only file loses that attribute and is tried
    // again.
    Removal delete_file(std::string_view path, const FoundRoot& root);

    // Removes the empty folders below `root` (deepest first), and `root` itself unless
    // `keep_root` or it is a link. Folders that still hold anything stay; failures are silent.
    void remove_empty_folders(const FoundRoot& root, bool keep_root);

private:
    bool root_unchanged(const FoundRoot& root);
    // The root is unchanged and every folder from it down to the path's parent is real.
    bool way_unchanged(std::string_view path, const FoundRoot& root);
    // Removes a checked file through its parent folder, held open while the files of one
    // folder follow each other.
    Status remove_in_parent(std::string_view path);
    // What a file that was not removed is: gone, or still there.
    Removal left_as(std::string_view path);

    platform::FileSystem& m_fs;
    util::FolderWay m_way{m_fs};
    std::unordered_map<std::string, bool> m_checked_roots;
    std::unique_ptr<platform::OpenFolder> m_open_folder;
    std::string m_open_parent;
    // The last folder whose way was checked, and the answer.
    const FoundRoot* m_way_root = nullptr;
    std::string m_way_parent;
    bool m_way_same = false;
};

}  // namespace orvik::cleaner
