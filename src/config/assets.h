// The interface's files, carried inside the executable and looked up by URL path.
#pragma once

#include <string_view>

namespace orvik::config {

struct Asset {
    std::string_view path;          // "/index.html", "/assets/index-abc.js"
    std::string_view content_type;  // "text/html", "application/javascript", ...
    std::string_view data;          // the file's bytes, brotli-compressed when `brotli` is set
    bool brotli = false;
};

// The asset for a URL path (query and fragment ignored), or nullptr.
const Asset* find_asset(std::string_view url_path);

}  // namespace orvik::config
