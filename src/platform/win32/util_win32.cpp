#include "platform/win32/win32_util.h"

#include <vector>

#include "util/text.h"

namespace orvik::platform::win32 {
namespace {

bool is_sep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Folds "." and ".." of the components after `root_count` fixed ones; ".." never climbs above
// the root.
std::wstring join_folded(const std::wstring& prefix, std::wstring_view rest) {
    std::vector<std::wstring_view> parts;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && is_sep(rest[i])) ++i;
        size_t start = i;
        while (i < rest.size() && !is_sep(rest[i])) ++i;
        if (i == start) break;
        std::wstring_view part = rest.substr(start, i - start);
        if (part == L".") continue;
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::wstring out = prefix;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out.push_back(L'\\');
        out.append(parts[k]);
    }
    return out;
}

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

void load_from_system32(std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names) LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::wstring wide(std::string_view utf8) {
    std::u16string units = text::utf16_from_utf8(utf8);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view utf16) {
    return text::utf8_from_utf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::optional<std::string> narrow_strict(std::wstring_view utf16) {
    return text::utf8_from_utf16_strict(
        std::u16string_view(reinterpret_cast<const char16_t*>(utf16.data()), utf16.size()));
}

std::wstring native_path(std::string_view path) {
    std::wstring w = wide(path);
    if (w.size() >= 4 && is_sep(w[0]) && is_sep(w[1]) && (w[2] == L'?' || w[2] == L'.') && is_sep(w[3]))
        return w;
    if (w.size() >= 3 && is_drive_letter(w[0]) && w[1] == L':' && is_sep(w[2]))
        return join_folded(std::wstring(L"\\\\?\\") + w[0] + L":\\", std::wstring_view(w).substr(3));
    if (w.size() >= 3 && is_sep(w[0]) && is_sep(w[1]) && !is_sep(w[2])) {
        // \\server\share\rest: the server and share stay fixed.
        std::wstring_view rest = std::wstring_view(w).substr(2);
        size_t server_end = rest.find_first_of(L"\\/");
        if (server_end == std::wstring_view::npos) return L"\\\\?\\UNC\\" + std::wstring(rest);
        size_t share_start = server_end + 1;
        size_t share_end = rest.find_first_of(L"\\/", share_start);
        std::wstring prefix = L"\\\\?\\UNC\\" + std::wstring(rest.substr(0, server_end)) + L"\\" +
                              std::wstring(rest.substr(share_start, share_end == std::wstring_view::npos
                                                                        ? std::wstring_view::npos
                                                                        : share_end - share_start));
        if (share_end == std::wstring_view::npos) return prefix;
        std::wstring folded = join_folded({}, rest.substr(share_end));
        return folded.empty() ? prefix : prefix + L"\\" + folded;
    }
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

std::wstring strip_verbatim(std::wstring_view path) {
    if (path.substr(0, 8) == L"\\\\?\\UNC\\") return L"\\\\" + std::wstring(path.substr(8));
    if (path.substr(0, 4) == L"\\\\?\\") return std::wstring(path.substr(4));
    return std::wstring(path);
}

std::wstring plain_path(std::string_view path) {
    std::wstring w = wide(path);
    if (w.size() >= 4 && w.compare(0, 4, L"\\\\?\\") == 0) return strip_verbatim(w);
    return strip_verbatim(native_path(path));
}

int64_t filetime_to_unix_ns(const FILETIME& time) {
    constexpr int64_t kEpochDifference = 116444736000000000LL;  // 1601 to 1970 in 100 ns
    int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    return (ticks - kEpochDifference) * 100;
}

}  // namespace orvik::platform::win32
