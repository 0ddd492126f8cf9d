#include "config/asset_protocol.h"

#include <array>
#include <utility>


namespace orvik::config {

std::string_view content_type_for(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
        {".png", "image/png"},         {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
        {".jfif", "image/jpeg"},       {".gif", "image/gif"},        {".bmp", "image/bmp"},
        {".webp", "image/webp"},       {".ico", "image/x-icon"},     {".svg", "image/svg+xml"},
        {".tif", "image/tiff"},        {".tiff", "image/tiff"},      {".avif", "image/avif"},
        {".heic", "image/heic"},       {".html", "text/html"},       {".css", "text/css"},
        {".js", "text/javascript"},    {".txt", "text/plain"},
    }};
    size_t dot = name.rfind('.');
    size_t sep = name.find_last_of("\\/");
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return "application/octet-stream";
    std::string ext;
    for (char c : name.substr(dot)) ext += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (auto& [e, type] : kTypes)
        if (e == ext) return type;
    return "application/octet-stream";
}

std::optional<std::string> percent_decode(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        int hi = i + 1 < text.size() ? hex(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? hex(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

Result<LocalAssetStream> open_local_asset(platform::Platform& platform, std::string_view windows_path) {
    // The scope is every path; a relative or empty path names no file.
    if (windows_path.empty() || windows_path.find('\0') != std::string_view::npos)
        return Error::from_code(ErrorCode::NotFound, "asset");
    // Opened without following a link and without waiting for a pipe or device; the kind and
    // size come from the open handle, so a swap at any moment before is caught.
    auto reader = TRY(platform.fs.open_regular_file(windows_path));
    auto refused = [] { return Error::from_code(ErrorCode::AccessDenied, "asset"); };
    auto opened = TRY(reader->stat());
    if (opened.kind != platform::FileKind::File || opened.size > kMaxLocalAssetBytes) return refused();
    return LocalAssetStream{std::string(content_type_for(windows_path)), opened.size, std::move(reader)};
}

Result<LocalFile> read_local_asset(platform::Platform& platform, std::string_view windows_path) {
    auto stream = TRY(open_local_asset(platform, windows_path));
    LocalFile file{std::move(stream.content_type), std::string(stream.size, '\0')};
    size_t filled = 0;
    while (filled < file.bytes.size()) {
        size_t got = TRY(stream.reader->read(file.bytes.data() + filled, file.bytes.size() - filled));
        if (got == 0) break;
        filled += got;
    }
    file.bytes.resize(filled);
    return file;
}

}  // namespace orvik::config
