// Semantic versions (major.minor.patch, optional pre-release and build) and their precedence.
// Pure functions: they see only the text they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::updater {

struct SemVer {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
    std::string build;                      // ignored by precedence
};

// None unless `text` is a semantic version: numbers without leading zeros, identifiers of
// ASCII letters, digits and hyphens, numeric pre-release identifiers without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: negative when a < b, 0 when equal (build ignored), positive when a > b.
int compare_semver(const SemVer& a, const SemVer& b);

// Both texts parsed and compared; none when either is not a semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace orvik::updater
