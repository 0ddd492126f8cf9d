#include "util/folder_way.h"

#include <algorithm>
#include <vector>

#include "util/winpath.h"

namespace orvik::util {

bool FolderWay::real_folders_between(std::string_view root, std::string_view path,
                                     std::optional<std::span<const platform::FileIdentity>> walked) {
    auto root_parts = winpath::components(root);
    auto parts = winpath::components(path);
    if (parts.size() <= root_parts.size()) return false;
    if (!std::equal(root_parts.begin(), root_parts.end(), parts.begin())) return false;
    if (walked && walked->size() != parts.size() - 1 - root_parts.size()) return false;
    std::string folder = winpath::normalize(root);
    for (size_t i = root_parts.size(); i + 1 < parts.size(); ++i) {
        if (parts[i] == "." || parts[i] == "..") return false;
        folder = winpath::join(folder, parts[i]);
        auto found = m_seen_folders.find(folder);
        if (found == m_seen_folders.end()) {
            Seen seen;
            auto st = m_fs.stat(folder);
            seen.real = st.ok() && st->kind == platform::FileKind::Directory;
            if (seen.real) seen.identity = platform::identity_of(*st);
            found = m_seen_folders.emplace(folder, seen).first;
        }
        const Seen& seen = found->second;
        if (!seen.real) return false;
        if (walked && seen.identity != (*walked)[i - root_parts.size()]) return false;
    }
    std::string_view name = parts.back();
    return name != "." && name != "..";
}

bool FolderWay::same_as_walked(std::string_view root, std::string_view path,
                               std::span<const platform::FileIdentity> walked) {
    return real_folders_between(root, path, walked);
}

std::optional<platform::FileIdentity> FolderWay::identity_seen(std::string_view folder) const {
    auto found = m_seen_folders.find(winpath::normalize(folder));
    if (found == m_seen_folders.end() || !found->second.real) return std::nullopt;
    return found->second.identity;
}

bool FolderWay::real(std::string_view root, std::string_view path) {
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) return real_folders_between(root, path, std::nullopt);
    std::string_view name = path.substr(cut + 1);
    // Only a plain last name leaves the answer to the parent folder alone.
    if (name.empty() || name == "." || name == "..") return real_folders_between(root, path, std::nullopt);
    m_parent_key.assign(root);
    m_parent_key.push_back('\0');
    m_parent_key.append(path.substr(0, cut));
    auto found = m_checked_parents.find(m_parent_key);
    if (found != m_checked_parents.end()) return found->second;
    bool real = real_folders_between(root, path, std::nullopt);
    m_checked_parents.emplace(m_parent_key, real);
    return real;
}

}  // namespace orvik::util
