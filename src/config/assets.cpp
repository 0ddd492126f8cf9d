#include "config/assets.h"

#include <algorithm>

namespace orvik::config {
namespace generated {
// The table packed from the built interface at build time, sorted by path.
extern const Asset kAssets[];
extern const unsigned kAssetCount;
}  // namespace generated

std::span<const Asset> assets() { return {generated::kAssets, generated::kAssetCount}; }

std::string asset_key(std::string_view url_path) {
    url_path = url_path.substr(0, url_path.find_first_of("?#"));
    std::string key;
    if (url_path.empty() || url_path.front() != '/') key = "/";
    key += url_path;
    if (key == "/") key = "/index.html";
    return key;
}

const Asset* find_asset(std::string_view url_path) {
    std::string key = asset_key(url_path);
    auto table = assets();
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const Asset& a, const std::string& k) { return a.path < k; });
    return it != table.end() && it->path == key ? &*it : nullptr;
}

}  // namespace orvik::config
