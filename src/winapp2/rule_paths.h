// Rule paths (%variables%, wildcard folder segments), file-name masks and registry paths as
// rules write them. Nothing here changes the machine or caches between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace orvik::winapp2 {

// The existing files and folders a rule path stands for, in the order found, without
// duplicates. Every result is an absolute path in canonical form ("." and ".." resolved), so
// a bare drive ("%SystemDrive%" gives "C:") stands for its root "C:\", and a candidate that
// is not absolute gives nothing.
std::vector<std::string> expand_rule_path(platform::Env& env, platform::FileSystem& fs, std::string_view path);
inline std::vector<std::string> expand_rule_path(platform::Platform& p, std::string_view path) {
    return expand_rule_path(p.env, p.fs, path);
}

// Appends each present value unless the list holds one equal to it ignoring ASCII case.
void append_distinct(std::vector<std::string>& list, const std::optional<std::string>& first,
                     const std::optional<std::string>& second);

// A mask lower-cased (Unicode), as code points, every run of "*" reduced to one.
struct CompiledMask {
    std::u32string pattern;
    bool matches_all = false;  // the mask is "*"
};
CompiledMask compile_mask(std::string_view mask);
// Whether the whole name matches ("*" any run, "?" one character; nothing else special).
bool mask_matches(const CompiledMask& mask, std::string_view name);
// For testing one name against many masks: lower the name once, then match.
std::u32string lower_name(std::string_view name);
bool mask_matches_lowered(const CompiledMask& mask, std::u32string_view lowered_name);

// "HKCU\Software\X" style paths. Only the four roots rules may name are accepted.
struct RegistryPath {
    platform::RegRoot root;
    std::string subkey;  // without leading or trailing backslashes; may be empty
};
std::optional<RegistryPath> split_registry_path(std::string_view key);

}  // namespace orvik::winapp2
