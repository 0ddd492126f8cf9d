#include "platform/posix/folder_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>

#include "util/text.h"

namespace orvik::platform::posix {
namespace {

bool read_listing(const std::string& folder, std::unordered_map<std::string, std::string>& out) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        auto [it, inserted] = out.try_emplace(text::unicode_lower(name), name);
        if (!inserted && name < it->second) it->second = name;
    }
    ::closedir(dir);
    return true;
}

}  // namespace

std::optional<std::string> FolderNames::find(const std::string& folder, std::string_view name) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    Stamp stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
    std::string wanted = text::unicode_lower(name);
    {
        std::shared_lock guard(m_lock);
        auto it = m_listings.find(folder);
        if (it != m_listings.end() && it->second.stamp == stamp) {
            auto hit = it->second.by_lowered.find(wanted);
            if (hit == it->second.by_lowered.end()) return std::nullopt;
            return hit->second;
        }
    }
    Listing listing{stamp, {}};
    if (!read_listing(folder, listing.by_lowered)) return std::nullopt;
    std::optional<std::string> found;
    if (auto hit = listing.by_lowered.find(wanted); hit != listing.by_lowered.end()) found = hit->second;

    int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    if (now_ns - stamp.changed_ns >= m_settled_ns) {
        std::unique_lock guard(m_lock);
        if (m_listings.size() >= kMaxFolders) m_listings.clear();
        m_listings.insert_or_assign(folder, std::move(listing));
    }
    return found;
}

}  // namespace orvik::platform::posix
