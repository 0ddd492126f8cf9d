#include "icons/icons.h"

#include <algorithm>
#include <array>

#include "util/text.h"
#include "util/winpath.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace orvik::icons {
namespace {

struct BrowserRow {
    std::string_view name;  // lower case
    std::array<std::string_view, 2> candidates;
};

constexpr std::array<BrowserRow, 10> kBrowsers{{
    {"google chrome",
     {"%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe",
      "%LocalAppData%\\Google\\Chrome\\Application\\chrome.exe"}},
    {"microsoft edge", {"%ProgramFiles%\\Microsoft\\Edge\\Application\\msedge.exe", ""}},
    {"mozilla firefox", {"%ProgramFiles%\\Mozilla Firefox\\firefox.exe", ""}},
    {"firefox", {"%ProgramFiles%\\Mozilla Firefox\\firefox.exe", ""}},
    {"chromium", {"%LocalAppData%\\Chromium\\Application\\chrome.exe", ""}},
    {"brave",
     {"%ProgramFiles%\\BraveSoftware\\Brave-Browser\\Application\\brave.exe",
      "%LocalAppData%\\BraveSoftware\\Brave-Browser\\Application\\brave.exe"}},
    {"opera", {"%LocalAppData%\\Programs\\Opera\\opera.exe", "%ProgramFiles%\\Opera\\opera.exe"}},
    {"opera gx", {"%LocalAppData%\\Programs\\Opera GX\\opera.exe", ""}},
    {"vivaldi",
     {"%LocalAppData%\\Vivaldi\\Application\\vivaldi.exe", "%ProgramFiles%\\Vivaldi\\Application\\vivaldi.exe"}},
    {"yandex", {"%LocalAppData%\\Yandex\\YandexBrowser\\Application\\browser.exe", ""}},
}};

constexpr std::string_view kBrowserPrefix = "browser:";
constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";

void append_png_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// The extension as the cache knows it: after the last dot of the last component, unless that
// dot starts the name.
std::string cache_extension(std::string_view path) {
    std::string_view name = path;
    size_t cut = name.find_last_of("\\/");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return text::unicode_lower(name.substr(dot + 1));
}

bool exists_following_links(platform::FileSystem& fs, std::string_view path) {
    if (path.empty()) return false;
    auto final_path = fs.final_path(path);
    return final_path.ok() && fs.stat(*final_path).ok();
}

}  // namespace

std::optional<IconResult> IconCache::find(const std::string& key) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) return std::nullopt;
    return found->second;
}

void IconCache::store(const std::string& key, const IconResult& result) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries[key] = result;
}

IconCache& process_icon_cache() {
    static IconCache cache;
    return cache;
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    if (i < bytes.size()) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> encode_png(const platform::IconImage& image) {
    if (image.width == 0 || image.height == 0) return std::nullopt;
    size_t expected = size_t(image.width) * image.height * 4;
    if (image.rgba.size() < expected) return std::nullopt;
    std::vector<uint8_t> pixels(image.rgba.begin(), image.rgba.begin() + static_cast<ptrdiff_t>(expected));
    bool any_alpha = false;
    for (size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 0) { any_alpha = true; break; }
    if (!any_alpha)
        for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    std::string png;
    int stride = static_cast<int>(image.width * 4);
    if (!stbi_write_png_to_func(append_png_bytes, &png, static_cast<int>(image.width),
                                static_cast<int>(image.height), 4, pixels.data(), stride))
        return std::nullopt;
    return png;
}

IconResult icon_to_data_url(platform::Shell& shell, std::string_view path, bool by_type) {
    (void)by_type;  // a bare name ("x.pdf") already asks the shell for the type's icon
    auto image = shell.file_icon(path);
    if (!image) return std::nullopt;
    auto png = encode_png(*image);
    if (!png) return std::nullopt;
    return std::string(kDataUrlPrefix) + base64_encode(*png);
}

IconResult icon_for_path(IconSources& sources, std::string_view request) {
    if (request.substr(0, kBrowserPrefix.size()) == kBrowserPrefix) {
        std::string name = text::unicode_lower(request.substr(kBrowserPrefix.size()));
        auto row = std::find_if(kBrowsers.begin(), kBrowsers.end(),
                                [&](const BrowserRow& r) { return r.name == name; });
        if (row == kBrowsers.end() || !sources.expand) return std::nullopt;
        for (std::string_view candidate : row->candidates) {
            if (candidate.empty()) continue;
            auto found = sources.expand(candidate);
            if (!found.empty()) return icon_for_path(sources, text::sanitize_utf8(found.front()));
        }
        return std::nullopt;
    }

    bool exists = exists_following_links(sources.fs, request);
    std::string extension;
    std::string key;
    if (exists) {
        key = text::unicode_lower(request);
    } else {
        extension = cache_extension(request);
        key = "ext:" + extension;
    }
    if (auto cached = sources.cache.find(key)) return *cached;

    IconResult result = exists ? icon_to_data_url(sources.shell, request, false)
                               : icon_to_data_url(sources.shell, "x." + extension, true);
    sources.cache.store(key, result);
    return result;
}

Json lookup_file_icons(IconSources& sources, const std::vector<std::string>& paths) {
    Json reply = Json::object();
    for (const std::string& path : paths) {
        IconResult icon = icon_for_path(sources, path);
        reply[path] = icon ? Json(*icon) : Json(nullptr);
    }
    return reply;
}

}  // namespace orvik::icons
