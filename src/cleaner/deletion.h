// Deleting what a scan found, checked again at deletion time: a file is removed only while it
// still lies under the folder its rule walked, that folder still resolves to the very folder
// it led to at scan time (a final path that cannot be read counts as changed), and every
// folder on the way is still the real folder the walk went into (not a link or junction, not
// another folder put in its place). A link that took a file's place is removed itself, never
// what it points to.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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
        Gone,     // no longer there: neither removed nor skipped
        // Still there, and why:
        InUse,    // another program holds it open
        Denied,   // access denied (protected)
        Changed,  // written again since the scan, or the way to it changed
        Failed,   // the system refused it otherwise
    };
    // Removes a file found below `root` in its walked folder `folder` (an index into
    // root.walked), only while it is still of the version the scan saw (`seen`; compared on
    // the entry in its open folder right before the removal); a read-only file goes too.
    Removal delete_file(std::string_view path, const FoundRoot& root, uint32_t folder,
                        const platform::FileVersion& seen);

    // Removes the empty folders below `root` (deepest first), and `root` itself unless
    // `keep_root` or it is a link, while the root is unchanged. Folders that still hold
    // anything stay; failures are silent.
    void remove_empty_folders(const FoundRoot& root, bool keep_root);

private:
    bool root_unchanged(const FoundRoot& root);
    // The root is unchanged and every folder from it down to the path's parent is the real
    // folder walked.
    bool way_unchanged(std::string_view path, const FoundRoot& root, uint32_t folder);
    // Removes a checked file of version `seen` through its parent folder, held open while the
    // files of one folder follow each other; false when the file changed.
    Result<bool> remove_in_parent(std::string_view path, const platform::FileVersion& seen);
    // What a file that was not removed for `why` is: gone, or still there for that reason.
    Removal left_as(std::string_view path, const Status& why);

    platform::FileSystem& m_fs;
    util::FolderWay m_way{m_fs};
    // Where each root path leads now (nothing: its final path cannot be read), looked up once.
    struct RootNow {
        std::string guard_key;
        std::optional<platform::FileIdentity> identity;  // of a real folder there
    };
    std::unordered_map<std::string, std::optional<RootNow>> m_checked_roots;
    std::unique_ptr<platform::OpenFolder> m_open_folder;
    std::string m_open_parent;
    // The last folder whose way was checked, and the answer.
    const FoundRoot* m_way_root = nullptr;
    uint32_t m_way_folder = WalkedFolder::kRoot;
    std::string m_way_parent;
    bool m_way_same = false;
    std::vector<platform::FileIdentity> m_walked;  // the way's identities, root side first
};

}  // namespace orvik::cleaner
