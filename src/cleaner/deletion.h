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

namespace orvik::cleaner {


// One per clean run: remembers the folders it has already checked.
class Deleter {
public:
    explicit Deleter(platform::FileSystem& fs) : m_fs(fs) {}

    // Removes a file found below `root`; a read-only file loses that attribute and is tried
    // again. False when the file is still there or the way to it changed.
    bool delete_file(std::string_view path, const FoundRoot& root);

    // Removes the empty folders below `root` (deepest first), and `root` itself unless
    // `keep_root` or it is a link. Folders that still hold anything stay; failures are silent.
    void remove_empty_folders(const FoundRoot& root, bool keep_root);

private:
    bool root_unchanged(const FoundRoot& root);
    bool real_folders_between(std::string_view root, std::string_view path);
    // The same answer, kept per root and parent folder: the files of one folder cost one test.
    bool real_way_to(std::string_view root, std::string_view path);
    // Removes a checked file through its parent folder, held open while the files of one
    // folder follow each other.
    bool remove_in_parent(std::string_view path);

    platform::FileSystem& m_fs;
    std::unordered_map<std::string, bool> m_checked_roots;
    std::unordered_map<std::string, bool> m_checked_folders;
    std::unordered_map<std::string, bool> m_checked_parents;  // root, NUL (no path holds one), parent text
    std::string m_parent_key;
    std::unique_ptr<platform::OpenFolder> m_open_folder;
    std::string m_open_parent;
};

}  // namespace orvik::cleaner
