// Windows path text: the back end speaks "C:\Users\me\file.txt" everywhere (UTF-8).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvik::winpath {

inline bool is_separator(char c) { return c == '\\' || c == '/'; }

// "C:" for "C:\x" or "c:/x"; empty when the path has no drive letter.
std::string_view drive_of(std::string_view path);
// Has a drive letter followed by a separator ("C:\..."), the only absolute form we accept.
bool is_absolute(std::string_view path);

// Components between separators; repeated separators give no empty components.
// "C:\a\\b\" gives {"C:", "a", "b"}.
std::vector<std::string_view> components(std::string_view path);

// Joins with one backslash; a bare drive ("C:") gets its root backslash.
std::string join(std::string_view base, std::string_view name);
// The parent folder ("C:\a" for "C:\a\b", "C:\" for "C:\a"); empty for a root.
std::string parent(std::string_view path);
// The last component ("b" for "C:\a\b\"); the drive for a root.
std::string_view file_name(std::string_view path);
// The extension without its dot, from the last dot of the file name; empty when none.
std::string_view extension(std::string_view path);

// Backslashes only, repeated separators collapsed, trailing separator removed except after
// a drive ("C:\"); a bare "C:" becomes "C:\".
std::string normalize(std::string_view path);

// Like normalize, and also resolves "." and ".." (never above the drive root) and drops the
// trailing dots and spaces Windows ignores in each component. Used wherever a path is
// compared with a guarded folder.
std::string canonical(std::string_view path);

// Path comparison as the cleaner does it: component by component, case significant,
// "/" and "\" alike, repeated separators ignored.
bool same_path(std::string_view a, std::string_view b);
// True when `path` equals `folder` or lies below it (component-wise, case significant).
bool is_within(std::string_view path, std::string_view folder);

// The form compared with configured lists: lower case (Unicode), backslashes, no trailing
// backslash.
std::string comparison_key(std::string_view path);
// is_within over comparison keys (case-insensitive).
bool is_within_ignore_case(std::string_view path, std::string_view folder);

}  // namespace orvik::winpath
