// A directory walk that never leaves the tree through a link: the root is entered even when
// it is a junction or symbolic link, nothing below it that is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace orvik::bridge {
class Pools;
}

namespace orvik::cleaner {

// Listings that one evaluation reads more than once (a rule that walks a whole profile for one
// kind of file and then its cache folder for everything) are read from disk once. Only the
// folders `keep` names are held, so memory stays with what a later walk will read again.
class ListingCache {
public:
    using Listing = std::shared_ptr<const std::vector<platform::DirEntry>>;
    explicit ListingCache(std::function<bool(std::string_view folder)> keep) : m_keep(std::move(keep)) {}
    // The folder's entries, or nothing when it cannot be listed (a failure is not kept).
    Listing list(platform::FileSystem& fs, const std::string& folder);

private:
    std::function<bool(std::string_view)> m_keep;
    std::mutex m_lock;  // listed from several threads by collect_tree
    std::unordered_map<std::string, Listing> m_kept;
};

// `max_depth` 1 lists the root's own entries, 0 means no limit. The visitor gets each entry's
// full path and listing entry (directories before their content); returning false ends the
// walk. Folders that cannot be listed are passed over. With a cache, listings come from it.
void walk_tree(platform::FileSystem& fs, std::string_view root, size_t max_depth,
               const std::function<bool(const std::string& path, const platform::DirEntry& entry)>& visit,
               ListingCache* cache = nullptr);

// A folder a walk went into below its root, as the walk met it: its identity ({0, 0} when it
// could not be read, which matches nothing) and the walked folder that holds it.
// The identity's fields are kept side by side with `parent`, so a folder costs 24 bytes: a
// FileIdentity member would pad it to 32.
struct WalkedFolder {
    static constexpr uint32_t kRoot = UINT32_MAX;  // held by the walk's root itself
    WalkedFolder() = default;
    WalkedFolder(const platform::FileIdentity& identity, uint32_t parent_)
        : volume(identity.volume), file(identity.file), birth(identity.birth), parent(parent_) {}
    platform::FileIdentity identity() const { return {volume, file, birth}; }

    uint64_t volume = 0;
    uint64_t file = 0;
    uint32_t birth = 0;
    uint32_t parent = kRoot;
};
static_assert(sizeof(WalkedFolder) == 24);

struct TreeMatch {
    std::string path;
    uint64_t size = 0;
    uint32_t folder = WalkedFolder::kRoot;  // the walked folder holding it
    int64_t modified_ns = 0;                // last write, as listed
};
enum class Verdict { Skip, Keep, Stop };

// What walk_tree would visit, judged: the entries `judge` keeps, in walk_tree's order. With
// pools, the folders of one depth are listed side by side, so `judge` must be safe to call from
// several threads at once. False when `judge` stopped the walk (what was kept is then partial).
// With `walked`, every folder the walk went into below the root is appended there, once, in
// the order met; a match's `folder` indexes that list.
bool collect_tree(platform::FileSystem& fs, bridge::Pools* pools, std::string_view root, size_t max_depth,
                  const std::function<Verdict(const std::string& path, const platform::DirEntry& entry)>& judge,
                  std::vector<TreeMatch>& kept, ListingCache* cache = nullptr,
                  std::vector<WalkedFolder>* walked = nullptr);

}  // namespace orvik::cleaner
