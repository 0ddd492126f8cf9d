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

Status Deleter::remove_in_parent(std::string_view path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) return m_fs.remove_file(path);
    std::string_view parent = path.substr(0, cut);
    if (!m_open_folder || parent != m_open_parent) {
        auto opened = m_fs.open_folder(parent);
        m_open_folder = opened.ok() ? std::move(*opened) : nullptr;
        m_open_parent.assign(parent);
    }
    if (!m_open_folder) return m_fs.remove_file(path);
    // A read-only file goes as it is where the system allows that; elsewhere it is refused
    // and delete_file clears the attribute first.
    return m_open_folder->remove_file_even_read_only(path.substr(cut + 1));
}

Deleter::Removal Deleter::left_as(std::string_view path) {
    auto st = m_fs.stat(path);
    return !st.ok() && st.error().code() == ErrorCode::NotFound ? Removal::Gone : Removal::Stayed;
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

Deleter::Removal Deleter::delete_file(std::string_view path, const FoundRoot& root, uint32_t folder) {
    if (!way_unchanged(path, root, folder)) return left_as(path);
    Status removed = remove_in_parent(path);
    if (removed.ok()) return Removal::Removed;
    if (removed.error().code() == ErrorCode::NotFound) return left_as(path);
    // Only a plain file is made writable: the attributes of a link's target are not ours.
    auto st = m_fs.stat(path);
    if (!st.ok()) return left_as(path);
    if (st->kind != platform::FileKind::File || !(st->attributes & platform::attr::kReadOnly)) return Removal::Stayed;
    (void)m_fs.set_attributes(path, st->attributes & ~platform::attr::kReadOnly);
    if (m_fs.remove_file(path).ok()) return Removal::Removed;
    return left_as(path);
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
