#include "util/winpath.h"

#include "util/text.h"

namespace orvik::winpath {

std::string_view drive_of(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return path.substr(0, 2);
    return {};
}

bool is_absolute(std::string_view path) {
    return !drive_of(path).empty() && path.size() >= 3 && is_separator(path[2]);
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        size_t start = i;
        while (i < path.size() && !is_separator(path[i])) ++i;
        if (i > start) parts.push_back(path.substr(start, i - start));
    }
    return parts;
}

std::string join(std::string_view base, std::string_view name) {
    std::string out(base);
    while (!out.empty() && is_separator(out.back())) out.pop_back();
    size_t skip = 0;
    while (skip < name.size() && is_separator(name[skip])) ++skip;
    out.push_back('\\');
    out.append(name.substr(skip));
    return out;
}

std::string normalize(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 1);
    bool last_separator = false;
    for (char c : path) {
        if (is_separator(c)) {
            if (!last_separator) out.push_back('\\');
            last_separator = true;
        } else {
            out.push_back(c);
            last_separator = false;
        }
    }
    if (out.size() == 2 && !drive_of(out).empty()) out.push_back('\\');
    while (out.size() > 1 && out.back() == '\\' && !(out.size() == 3 && !drive_of(out).empty())) out.pop_back();
    return out;
}

std::string parent(std::string_view path) {
    std::string normal = normalize(path);
    size_t at = normal.find_last_of('\\');
    if (at == std::string::npos) return {};
    if (normal.size() == 3 && !drive_of(normal).empty()) return {};  // a root has no parent
    if (at == 2 && !drive_of(normal).empty()) return normal.substr(0, 3);
    return normal.substr(0, at);
}

std::string_view file_name(std::string_view path) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view extension(std::string_view path) {
    std::string_view name = file_name(path);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string canonical(std::string_view path) {
    std::string_view drive = drive_of(path);
    std::vector<std::string> kept;
    auto parts = components(drive.empty() ? path : path.substr(2));
    for (std::string_view part : parts) {
        // Windows ignores trailing dots and spaces of a component ("a. " names "a").
        while (!part.empty() && (part.back() == '.' || part.back() == ' ')) {
            if (part == "." || part == "..") break;
            part.remove_suffix(1);
        }
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.emplace_back(part);
    }
    std::string out(drive);
    if (!drive.empty()) out.push_back('\\');
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0 || (drive.empty() && !path.empty() && is_separator(path[0]))) out.push_back('\\');
        out += kept[i];
    }
    return out;
}

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool is_within(std::string_view path, std::string_view folder) {
    auto p = components(path);
    auto f = components(folder);
    if (f.size() > p.size()) return false;
    for (size_t i = 0; i < f.size(); ++i)
        if (p[i] != f[i]) return false;
    return true;
}

std::string comparison_key(std::string_view path) {
    std::string out = text::unicode_lower(path);
    for (char& c : out)
        if (c == '/') c = '\\';
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

bool is_within_ignore_case(std::string_view path, std::string_view folder) {
    return is_within(comparison_key(path), comparison_key(folder));
}

}  // namespace orvik::winpath
