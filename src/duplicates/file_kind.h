// File kinds by extension, and the parts of a path the duplicate finder shows.
#pragma once

#include <string>
#include <string_view>

namespace orvik::dup {

// "image", "video", "audio", "document", "archive" or "other", from the extension of the
// path's last component (Unicode lower case, compared whole). Never touches the disk.
std::string_view file_kind(std::string_view path);

// The last component as Windows reads it (trailing separators and "." segments ignored);
// "" when the path ends in no plain name (a drive, a root, "..", a leading ".").
std::string_view path_file_name(std::string_view path);
// The path without its last component ("C:\" for "C:\a.txt"); "" when there is none.
std::string path_parent(std::string_view path);

}  // namespace orvik::dup
