// The interface's files, carried inside the executable and looked up by URL path.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvik::config {

struct Asset {
    std::string_view path;          // "/index.html", "/assets/index-abc.js"
    std::string_view content_type;  // "text/html; charset=utf-8", "font/woff2", ...
    std::string_view data;          // the file's bytes, brotli-compressed when `brotli` is set
    bool brotli = false;
};

// Every entry, sorted by path; empty when the interface was not built.
std::span<const Asset> assets();

// The table key of a request path: query and fragment dropped, a leading "/" added, and the
// bare root taken as the page ("index.html?view=widget" -> "/index.html").
std::string asset_key(std::string_view url_path);

// The asset for a URL path (query and fragment ignored), or nullptr.
const Asset* find_asset(std::string_view url_path);

}  // namespace orvik::config
