// The records a Winapp2 rule text parses into.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvik::winapp2 {

// One FileKey: path|masks|flag|flag...
struct FileKey {
    std::string path;                          // still holds %variables% and wildcards
    std::vector<std::string> masks;            // may be empty
    std::optional<std::chrono::seconds> older; // minimum age of the last write (OLDER24)
    bool recurse = false;
    bool removeself = false;
    bool prune = false;

    bool operator==(const FileKey&) const = default;
};

// One ExcludeKey: FILE|dir|file, PATH|dir[|mask] or REG|key.
struct ExcludeKey {
    enum class Kind { File, Path, Reg };
    Kind kind = Kind::File;
    std::string dir;                  // File, Path
    std::string file;                 // File: a name or mask
    std::optional<std::string> mask;  // Path: only names matching it
    std::string key;                  // Reg: a registry key path

    bool operator==(const ExcludeKey&) const = default;
};

// One section of a rule text.
struct Rule {
    std::string name;
    std::vector<std::string> detect;         // registry key paths
    std::vector<std::string> detectfile;     // rule paths
    std::vector<std::string> specialdetect;
    std::vector<FileKey> filekeys;
    std::vector<std::string> regkeys;        // key, optionally "|" and a value name
    std::vector<ExcludeKey> excludekeys;
    std::optional<std::string> section;      // the rule's group
    std::optional<uint32_t> langsecref;
    bool warning = false;
    bool default_false = false;
    bool default_true = false;

    bool operator==(const Rule&) const = default;
};

inline constexpr std::chrono::seconds kOlder24{86'400};

}  // namespace orvik::winapp2
