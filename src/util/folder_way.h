// The way from a walked folder down to something found below it: a deletion goes ahead only
// while every folder between the two is still a real folder, so a folder replaced by a
// junction or link since the walk cannot send it somewhere else.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_system.h"

namespace orvik::util {

// Remembers the folders it has checked, so the files of one folder cost one test.
class FolderWay {
public:
    explicit FolderWay(platform::FileSystem& fs) : m_fs(fs) {}

    // `path` lies below `root` (component by component, as spelled), no "." or ".." on the way,
    // and every folder from below the root down to the path's parent is a real folder.
    bool real(std::string_view root, std::string_view path);

private:
    bool real_folders_between(std::string_view root, std::string_view path);

    platform::FileSystem& m_fs;
    std::unordered_map<std::string, bool> m_checked_folders;
    std::unordered_map<std::string, bool> m_checked_parents;  // root, NUL (no path holds one), parent text
    std::string m_parent_key;
};

}  // namespace orvik::util
