// A directory walk that never leaves the tree through a link: the root is entered even when
// it is a junction or symbolic link, nothing below it that is one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace orvik::cleaner {

// `max_depth` 1 lists the root's own entries, 0 means no limit. The visitor gets each entry's
// full path and listing entry (directories before their content); returning false ends the
// walk. Folders that cannot be listed are passed over.
void walk_tree(platform::FileSystem& fs, std::string_view root, size_t max_depth,
               const std::function<bool(const std::string& path, const platform::DirEntry& entry)>& visit);

}  // namespace orvik::cleaner
