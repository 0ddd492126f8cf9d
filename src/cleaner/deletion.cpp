#include "cleaner/deletion.h"

#include <algorithm>
#include <vector>

#include "cleaner/guards.h"
#include "cleaner/walk.h"
#include "util/winpath.h"

namespace orvik::cleaner {

bool Deleter::root_unchanged(const FoundRoot& root) {
    auto found = m_checked_roots.find(root.path);
    if (found == m_checked_roots.end()) {
        std::optional<RootNow> now;
        if (auto target = folder_target(m_fs, root.path)) {
            now.emplace();
            now->guard_key = std::move(target->guard_key);
            if (target->stat.kind == platform::FileKind::Directory) now->identity = platform::identity_of(target->stat);
        }
        found = m_checked_roots.emplace(root.path, std::move(now)).first;
    }
    // Compared per root, not per path: two items may have seen one path lead to two folders.
    const std::optional<RootNow>& now = found->second;
    return now && now->identity && *now->identity == root.identity && now->guard_key == root.guard_key;
}

Result<bool> Deleter::remove_in_parent(std::string_view path, const platform::FileVersion& seen) {
    size_t cut = path.find_last_of("\\/");
    std::string_view parent = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut);
    if (cut != std::string_view::npos && (!m_open_folder || parent != m_open_parent)) {
        auto opened = m_fs.open_folder(parent);
        m_open_folder = opened.ok() ? std::move(*opened) : nullptr;
        m_open_parent.assign(parent);
    }
    if (cut == std::string_view::npos || !m_open_folder) {
        auto st = TRY(m_fs.stat(path));
        if (!platform::same_version(st, seen)) return false;
        TRY_STATUS(m_fs.remove_file(path));
        return true;
    }
    // A read-only file goes as it is where the system allows that; elsewhere it is refused
    // and delete_file clears the attribute first.
    return m_open_folder->remove_file_as_seen(path.substr(cut + 1), seen);
}

Deleter::Removal Deleter::left_as(std::string_view path, const Status& why) {
    auto st = m_fs.stat(path);
    if (!st.ok() && st.error().code() == ErrorCode::NotFound) return Removal::Gone;
    if (why.ok()) return Removal::Changed;
    switch (why.error().code()) {
        case ErrorCode::InUse: return Removal::InUse;
        case ErrorCode::AccessDenied:
        case ErrorCode::IsADirectory: return Removal::Denied;
        case ErrorCode::NotFound: return Removal::Changed;  // there, yet not where it was found
        default: return Removal::Failed;
    }
}

bool Deleter::way_unchanged(std::string_view path, const FoundRoot& root, uint32_t folder) {
    size_t cut = path.find_last_of("\\/");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // The answer holds for every plain name in the folder, so the files of one folder, which
    // follow each other, are checked once.
    const bool plain = cut != std::string_view::npos && !name.empty() && name != "." && name != "..";
    if (plain && &root == m_way_root && folder == m_way_folder && path.substr(0, cut) == m_way_parent)
        return m_way_same;
    // The identities from the root's side down to the file's folder; an index out of range
    // (or a loop) leaves a way that matches no path.
    m_walked.clear();
    bool known = true;
    for (uint32_t at = folder; at != WalkedFolder::kRoot;) {
        if (at >= root.walked.size() || m_walked.size() >= root.walked.size()) {
            known = false;
            break;
        }
        m_walked.push_back(root.walked[at].identity());
        at = root.walked[at].parent;
    }
    std::reverse(m_walked.begin(), m_walked.end());
    bool same = known && root_unchanged(root) && m_way.same_as_walked(root.path, path, m_walked);
    if (plain) {
        m_way_root = &root;
        m_way_folder = folder;
        m_way_parent.assign(path.substr(0, cut));
        m_way_same = same;
    }
    return same;
}

Deleter::Removal Deleter::delete_file(std::string_view path, const FoundRoot& root, uint32_t folder,
                                      const platform::FileVersion& seen) {
    if (!way_unchanged(path, root, folder)) return left_as(path, {});
    auto removed = remove_in_parent(path, seen);
    if (removed.ok()) return *removed ? Removal::Removed : left_as(path, {});
    Status why = removed.release_error();
    if (why.error().code() != ErrorCode::AccessDenied) return left_as(path, why);
    // Only a plain file is made writable: the attributes of a link's target are not ours.
    auto st = m_fs.stat(path);
    if (!st.ok()) return left_as(path, why);
    if (!platform::same_version(*st, seen)) return Removal::Changed;
    if (!(st->attributes & platform::attr::kReadOnly)) return Removal::Denied;
    (void)m_fs.set_attributes(path, st->attributes & ~platform::attr::kReadOnly);
    Status again = m_fs.remove_file(path);
    return again.ok() ? Removal::Removed : left_as(path, again);
}

void Deleter::remove_empty_folders(const FoundRoot& root, bool keep_root) {
    if (!root_unchanged(root)) return;
    struct Folder {
        std::string path;
        size_t depth;
    };
    std::vector<Folder> folders;
    std::string root_path = winpath::normalize(root.path);
    folders.push_back({root_path, winpath::components(root_path).size()});
    walk_tree(m_fs, root_path, 0, [&](const std::string& path, const platform::DirEntry& entry) {
        if (entry.stat.kind == platform::FileKind::Directory)
            folders.push_back({path, winpath::components(path).size()});
        return true;
    });
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder& a, const Folder& b) { return a.depth > b.depth; });
    auto root_stat = m_fs.stat(root_path);
    bool root_is_link =
        root_stat.ok() && (root_stat->is_link() || (root_stat->attributes & platform::attr::kReparsePoint));
    for (const Folder& folder : folders) {
        if (folder.path == root_path && (keep_root || root_is_link)) continue;
        (void)m_fs.remove_directory(folder.path);
    }
}

}  // namespace orvik::cleaner
