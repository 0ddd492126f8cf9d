#include "duplicates/file_kind.h"

#include <array>
#include <utility>
#include <vector>

#include "util/text.h"

namespace orvik::dup {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 67> kExtensions{{
    {"jpg", "image"},     {"jpeg", "image"},     {"png", "image"},      {"gif", "image"},
    {"bmp", "image"},     {"webp", "image"},     {"heic", "image"},     {"heif", "image"},
    {"tif", "image"},     {"tiff", "image"},     {"raw", "image"},      {"cr2", "image"},
    {"nef", "image"},     {"arw", "image"},      {"dng", "image"},      {"svg", "image"},
    {"ico", "image"},     {"psd", "image"},      {"mp4", "video"},      {"mkv", "video"},
    {"avi", "video"},     {"mov", "video"},      {"wmv", "video"},      {"flv", "video"},
    {"webm", "video"},    {"m4v", "video"},      {"3gp", "video"},      {"mpg", "video"},
    {"mpeg", "video"},    {"ts", "video"},       {"mp3", "audio"},      {"wav", "audio"},
    {"flac", "audio"},    {"aac", "audio"},      {"ogg", "audio"},      {"wma", "audio"},
    {"m4a", "audio"},     {"opus", "audio"},     {"amr", "audio"},      {"pdf", "document"},
    {"doc", "document"},  {"docx", "document"},  {"xls", "document"},   {"xlsx", "document"},
    {"ppt", "document"},  {"pptx", "document"},  {"txt", "document"},   {"rtf", "document"},
    {"odt", "document"},  {"ods", "document"},   {"odp", "document"},   {"csv", "document"},
    {"key", "document"},  {"epub", "document"},  {"md", "document"},    {"pages", "document"},
    {"numbers", "document"}, {"zip", "archive"}, {"rar", "archive"},    {"7z", "archive"},
    {"tar", "archive"},   {"gz", "archive"},     {"bz2", "archive"},    {"xz", "archive"},
    {"iso", "archive"},   {"cab", "archive"},    {"zst", "archive"},
}};

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Length of the Windows path prefix: "C:", "\\?\C:", "\\?\UNC\server\share", "\\?\x",
// "\\.\x", "\\server\share".
size_t prefix_length(std::string_view path) {
    auto segment_end = [&](size_t from) {
        size_t i = from;
        while (i < path.size() && !is_sep(path[i])) ++i;
        return i;
    };
    if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
        if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_sep(path[3])) {
            if (path[2] == '?') {
                std::string_view rest = path.substr(4);
                if (rest.size() >= 4 && text::iequals_ascii(rest.substr(0, 3), "UNC") && is_sep(rest[3])) {
                    size_t server_end = segment_end(8);
                    return server_end < path.size() ? segment_end(server_end + 1) : server_end;
                }
                if (rest.size() >= 2 && rest[1] == ':' && ((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z'))
                    return 6;
            }
            return segment_end(4);
        }
        // UNC: \\server\share
        size_t server_end = segment_end(2);
        if (server_end == 2) return 0;
        return server_end < path.size() ? segment_end(server_end + 1) : server_end;
    }
    if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) return 2;
    return 0;
}

struct Component {
    size_t begin;
    size_t end;
};

// The components after the prefix, with empty and "." segments dropped except a "." that
// leads a relative path.
std::vector<Component> components_after_prefix(std::string_view path, size_t prefix, bool& rooted) {
    std::vector<Component> out;
    size_t i = prefix;
    rooted = i < path.size() && is_sep(path[i]);
    bool first = true;
    while (i < path.size()) {
        while (i < path.size() && is_sep(path[i])) ++i;
        size_t begin = i;
        while (i < path.size() && !is_sep(path[i])) ++i;
        if (i == begin) break;
        std::string_view part = path.substr(begin, i - begin);
        bool keep = part != "." || (first && prefix == 0 && !rooted);
        if (keep) out.push_back({begin, i});
        first = false;
    }
    return out;
}

}  // namespace

std::string_view path_file_name(std::string_view path) {
    bool rooted = false;
    size_t prefix = prefix_length(path);
    auto parts = components_after_prefix(path, prefix, rooted);
    if (parts.empty()) return {};
    std::string_view last = path.substr(parts.back().begin, parts.back().end - parts.back().begin);
    if (last == "." || last == "..") return {};
    return last;
}

std::string path_parent(std::string_view path) {
    bool rooted = false;
    size_t prefix = prefix_length(path);
    auto parts = components_after_prefix(path, prefix, rooted);
    if (parts.empty()) return {};
    if (parts.size() == 1) {
        // The parent is the prefix and root alone ("C:\" for "C:\a", "" for "a").
        size_t end = prefix + (rooted ? 1 : 0);
        return std::string(path.substr(0, end));
    }
    return std::string(path.substr(0, parts[parts.size() - 2].end));
}

std::string_view file_kind(std::string_view path) {
    std::string_view name = path_file_name(path);
    size_t dot = name.rfind('.');
    if (name.empty() || dot == std::string_view::npos || dot == 0) return "other";
    std::string_view extension = name.substr(dot + 1);
    // The table holds extensions of 2 to 7 bytes; anything longer is "other" before lower-casing
    // (lower case can change the byte count, so allow for it).
    if (extension.empty() || extension.size() > 32) return "other";
    std::string lower = text::unicode_lower(extension);
    for (const auto& [known, kind] : kExtensions)
        if (known == lower) return kind;
    return "other";
}

}  // namespace orvik::dup
