// Local files shown by the interface as images (the asset protocol): any path, read through
// the Platform, served with the content type of its extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/result.h"

namespace orvik::config {

struct LocalFile {
    std::string content_type;
    std::string bytes;
};

// The content type for a file name's extension (letter case ignored).
std::string_view content_type_for(std::string_view name);

// Decodes the percent-escapes of a URL path segment ("C%3A%5Cx" -> "C:\x"); none when malformed.
std::optional<std::string> percent_decode(std::string_view text);

// The file behind an asset URL's path: the Windows path, inside the scope ("**": every path).
Result<LocalFile> read_local_asset(platform::Platform& platform, std::string_view windows_path);

}  // namespace orvik::config
