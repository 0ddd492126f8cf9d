// The way from a walked folder down to something found below it: a deletion goes ahead only
// while every folder between the two is still a real folder, so a folder replaced by a
// junction or link since the walk cannot send it somewhere else. Where the walk kept the
// folders' identities, each must also still be the folder walked, so one renamed away and
// replaced by another real folder (holding files of the same names) does not pass either.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_system.h"

namespace orvik::util {

// Remembers the folders it has looked at, so each folder costs one look however many files
// lie below it.
class FolderWay {
public:
    explicit FolderWay(platform::FileSystem& fs) : m_fs(fs) {}

    // `path` lies below `root` (component by component, as spelled), no "." or ".." on the way,
    // and every folder from below the root down to the path's parent is a real folder.
    bool real(std::string_view root, std::string_view path);
    // As real, and those folders are the ones walked: `walked` holds their identities, the
    // folder below the root first, the path's parent last (empty: the path lies in the root).
    bool same_as_walked(std::string_view root, std::string_view path, std::span<const platform::FileIdentity> walked);
    // The identity of `folder` as a check above found it: a real folder below the root; none
    // when no check looked at it (the root itself is not looked at).
    std::optional<platform::FileIdentity> identity_seen(std::string_view folder) const;

private:
    struct Seen {
        bool real = false;
        std::optional<platform::FileIdentity> identity;
    };
    bool real_folders_between(std::string_view root, std::string_view path,
                              std::optional<std::span<const platform::FileIdentity>> walked);

    platform::FileSystem& m_fs;
    std::unordered_map<std::string, Seen> m_seen_folders;
    std::unordered_map<std::string, bool> m_checked_parents;  // root, NUL (no path holds one), parent text
    std::string m_parent_key;
};

}  // namespace orvik::util
