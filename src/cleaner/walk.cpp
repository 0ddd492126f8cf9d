#include "cleaner/walk.h"

#include <atomic>
#include <deque>

#include "bridge/tasks.h"
#include "util/winpath.h"

namespace orvik::cleaner {

ListingCache::Listing ListingCache::list(platform::FileSystem& fs, const std::string& folder) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (auto found = m_kept.find(folder); found != m_kept.end()) return found->second;
    }
    auto entries = fs.list(folder);
    if (!entries.ok()) return nullptr;
    auto listing = std::make_shared<const std::vector<platform::DirEntry>>(std::move(*entries));
    if (m_keep && m_keep(folder)) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_kept.emplace(folder, listing);
    }
    return listing;
}

namespace {

// From the cache when there is one; nothing when the folder cannot be listed.
ListingCache::Listing list_folder(platform::FileSystem& fs, const std::string& folder, ListingCache* cache) {
    if (cache) return cache->list(fs, folder);
    auto listed = fs.list(folder);
    if (!listed.ok()) return nullptr;
    return std::make_shared<const std::vector<platform::DirEntry>>(std::move(*listed));
}

}  // namespace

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
        ListingCache::Listing entries = list_folder(fs, folder.path, cache);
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

bool collect_tree(platform::FileSystem& fs, bridge::Pools* pools, std::string_view root, size_t max_depth,
                  const std::function<Verdict(const std::string& path, const platform::DirEntry& entry)>& judge,
                  std::vector<TreeMatch>& kept, ListingCache* cache, std::vector<WalkedFolder>* walked) {
    // The tree is listed a depth at a time, each folder's matches and subfolders kept apart,
    // then put together in walk_tree's order: a folder's own entries, then each subfolder's.
    struct Folder {
        std::string path;
        size_t depth;  // of the folder's entries
        std::vector<TreeMatch> matches;
        std::vector<size_t> below;  // indices of the subfolders, in listing order
    };
    struct Subfolder {
        std::string path;
        platform::FileIdentity identity;
    };
    // Folder i > 0 is walked folder first_walked + i - 1; folder 0 is the root.
    const size_t first_walked = walked ? walked->size() : 0;
    auto walked_index = [&](size_t folder) {
        return folder == 0 ? WalkedFolder::kRoot : static_cast<uint32_t>(first_walked + folder - 1);
    };
    std::deque<Folder> folders;  // not resized while a depth is listed
    folders.push_back({winpath::normalize(root), 1, {}, {}});
    std::atomic<bool> stopped{false};
    std::vector<size_t> level{0};
    std::vector<std::vector<Subfolder>> subfolders;
    while (!level.empty() && !stopped.load()) {
        subfolders.assign(level.size(), {});
        auto list_one = [&](size_t i) {
            if (stopped.load(std::memory_order_relaxed)) return;
            Folder& folder = folders[level[i]];
            const uint32_t holder = walked_index(level[i]);
            ListingCache::Listing entries = list_folder(fs, folder.path, cache);
            if (!entries) return;
            const bool descend = max_depth == 0 || folder.depth < max_depth;
            for (const auto& entry : *entries) {
                std::string path = winpath::join(folder.path, entry.name);
                Verdict verdict = judge(path, entry);
                if (verdict == Verdict::Stop) {
                    stopped = true;
                    return;
                }
                if (descend && entry.stat.kind == platform::FileKind::Directory) {
                    platform::FileIdentity identity;
                    if (walked) {
                        // Where the listing carries no identity, the folder is looked at once.
                        auto listed = platform::identity_of(entry.stat);
                        if (!listed)
                            if (auto st = fs.stat(path); st.ok() && st->kind == platform::FileKind::Directory)
                                listed = platform::identity_of(*st);
                        if (listed) identity = *listed;
                    }
                    subfolders[i].push_back({path, identity});
                }
                if (verdict == Verdict::Keep) folder.matches.push_back({std::move(path), entry.stat.size, holder, entry.stat.modified_ns});
            }
        };
        if (pools && level.size() > 1) pools->parallel_for(level.size(), list_one);
        else
            for (size_t i = 0; i < level.size(); ++i) list_one(i);
        std::vector<size_t> next;
        for (size_t i = 0; i < level.size(); ++i)
            for (Subfolder& sub : subfolders[i]) {
                folders[level[i]].below.push_back(folders.size());
                next.push_back(folders.size());
                if (walked) walked->push_back({sub.identity, walked_index(level[i])});
                folders.push_back({std::move(sub.path), folders[level[i]].depth + 1, {}, {}});
            }
        level = std::move(next);
    }
    std::vector<size_t> stack{0};
    while (!stack.empty()) {
        Folder& folder = folders[stack.back()];
        stack.pop_back();
        for (TreeMatch& match : folder.matches) kept.push_back(std::move(match));
        for (auto it = folder.below.rbegin(); it != folder.below.rend(); ++it) stack.push_back(*it);
    }
    return !stopped.load();
}

}  // namespace orvik::cleaner
