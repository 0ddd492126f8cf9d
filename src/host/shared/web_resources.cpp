#include "host/shared/web_resources.h"

#include "config/asset_protocol.h"
#include "config/assets.h"
#include "host/shared/asset_bytes.h"

namespace orvik::host {
namespace {

WebResource not_found(std::string text) { return {404, "text/plain; charset=utf-8", std::move(text), {}}; }

}  // namespace

WebResource page_resource(std::string_view url_path, std::string_view csp) {
    const config::Asset* asset = config::find_asset(url_path);
    auto bytes = asset ? asset_bytes(*asset) : std::nullopt;
    if (!bytes) return not_found("not found");
    bool page = asset->path == "/index.html";
    return {200, std::string(asset->content_type), std::move(*bytes), page ? std::string(csp) : std::string()};
}

WebResource local_file_resource(platform::Platform& platform, std::string_view encoded_path) {
    encoded_path = encoded_path.substr(0, encoded_path.find_first_of("?#"));
    auto path = config::percent_decode(encoded_path);
    if (!path) return not_found("not found");
    auto file = config::read_local_asset(platform, *path);
    if (!file) return not_found(file.error().text());
    return {200, std::move(file->content_type), std::move(file->bytes), {}};
}

}  // namespace orvik::host
