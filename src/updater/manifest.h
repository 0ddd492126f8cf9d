// The release manifest the update endpoint serves:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-01T00:00:00Z",
//    "platforms": {"windows-x86_64": {"url": "https://.../setup.exe", "signature": "<Base64 of the .minisig text>"}}}
// `notes` may itself be a JSON object text with one entry per language code.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace orvik::updater {

// The platform entry this program installs (also on the simulated Windows machine).
inline constexpr std::string_view kPlatformKey = "windows-x86_64";

struct Manifest {
    std::string version;
    std::string notes;     // empty when absent
    std::string pub_date;  // empty when absent
    std::string url;       // https only
    std::string signature;
};

// Pure: the manifest text in, the entry for `platform_key` out. Refuses a version that is not
// semantic, a package address that is not https, and a missing or empty signature.
Result<Manifest> parse_manifest(std::string_view text, std::string_view platform_key = kPlatformKey);

// Whether `url` uses the https scheme (letter case ignored) and names a host.
bool is_https_url(std::string_view url);

}  // namespace orvik::updater
