// A directory walk that never leaves the tree through a link: the root is entered even when
// it is a junction or symbolic link, nothing below it that is one.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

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
    std::unordered_map<std::string, Listing> m_kept;
};

// `max_depth` 1 lists the root's own entries, 0 means no limit. The visitor gets each entry's
// full path and listing entry (directories before their content); returning false ends the
// walk. Folders that cannot be listed are passed over. With a cache, listings come from it.
void walk_tree(platform::FileSystem& fs, std::string_view root, size_t max_depth,
               const std::function<bool(const std::string& path, const platform::DirEntry& entry)>& visit,
               ListingCache* cache = nullptr);

}  // namespace orvik::cleaner
