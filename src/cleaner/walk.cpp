#include "cleaner/walk.h"

#include "util/winpath.h"

namespace orvik::cleaner {

ListingCache::Listing ListingCache::list(platform::FileSystem& fs, const std::string& folder) {
    if (auto found = m_kept.find(folder); found != m_kept.end()) return found->second;
    auto entries = fs.list(folder);
    if (!entries.ok()) return nullptr;
    auto listing = std::make_shared<const std::vector<platform::DirEntry>>(std::move(*entries));
    if (m_keep && m_keep(folder)) m_kept.emplace(folder, listing);
    return listing;
}

void walk_tree(platform::FileSystem& fs, std::string_view root, size_t max_depth,
               const std::function<bool(const std::string& path, const platform::DirEntry& entry)>& visit,
               ListingCache* cache) {
    struct Pending {
        std::string path;
        size_t depth;  // of the folder's entries
    };
    std::vector<Pending> stack{{winpath::normalize(root), 1}};
    std::vector<Pending> below;
    std::string path;
    while (!stack.empty()) {
        Pending folder = std::move(stack.back());
        stack.pop_back();
        ListingCache::Listing listing;
        std::vector<platform::DirEntry> own;
        const std::vector<platform::DirEntry>* entries = nullptr;
        if (cache) {
            listing = cache->list(fs, folder.path);
            entries = listing.get();
        } else if (auto listed = fs.list(folder.path); listed.ok()) {
            own = std::move(*listed);
            entries = &own;
        }
        if (!entries) continue;
        below.clear();
        for (const auto& entry : *entries) {
            path = winpath::join(folder.path, entry.name);
            if (!visit(path, entry)) return;
            if (entry.stat.kind == platform::FileKind::Directory && (max_depth == 0 || folder.depth < max_depth))
                below.push_back({path, folder.depth + 1});
        }
        // Keep the listing order among siblings.
        for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(std::move(*it));
    }
}

}  // namespace orvik::cleaner
