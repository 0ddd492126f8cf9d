// Local files shown by the interface as images (the asset protocol): any path, read through
// the Platform, served with the content type of its extension. Only regular files up to
// kMaxLocalAssetBytes are served: a pipe would block the reader, a device or a link to one
// (/dev/zero) never ends, and a file larger than any picture is no thumbnail.
#pragma once

#include <cstdint>
#include <memory>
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

// Camera pictures, scans and panoramas stay well below this; the page shows thumbnails, and a
// browser decoding a larger image would cost far more memory than it is worth.
inline constexpr uint64_t kMaxLocalAssetBytes = 64ull * 1024 * 1024;

// A local file opened for streaming: `size` bytes are to be read from `reader`.
struct LocalAssetStream {
    std::string content_type;
    uint64_t size = 0;
    std::unique_ptr<platform::FileReader> reader;
};

// The content type for a file name's extension (letter case ignored).
std::string_view content_type_for(std::string_view name);

// Decodes the percent-escapes of a URL path segment ("C%3A%5Cx" -> "C:\x"); none when malformed.
std::optional<std::string> percent_decode(std::string_view text);

// Opens the file behind an asset URL's path: the Windows path, inside the scope ("**": every
// path). A missing file is NotFound; anything but a regular file, or one above the cap, is
// AccessDenied.
Result<LocalAssetStream> open_local_asset(platform::Platform& platform, std::string_view windows_path);

// The same file read whole.
Result<LocalFile> read_local_asset(platform::Platform& platform, std::string_view windows_path);

}  // namespace orvik::config
