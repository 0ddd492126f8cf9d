#include "platform/posix/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/posix/descriptor_path.h"
#include "util/text.h"

namespace orvik::platform::posix {
namespace {

constexpr uint32_t kNoticeMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

using Spellings = std::unordered_map<std::string, std::vector<std::string>>;

void add_name(Spellings& out, std::string_view name) {
    auto& spellings = out[text::unicode_lower(name)];
    if (std::find(spellings.begin(), spellings.end(), name) == spellings.end()) spellings.emplace_back(name);
}

void remove_name(Spellings& out, std::string_view name) {
    auto it = out.find(text::unicode_lower(name));
    if (it == out.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) out.erase(it);
}

// Takes over `dir` and closes it.
void read_entries(DIR* dir, Spellings& out) {
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        add_name(out, name);
    }
    ::closedir(dir);
}

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FolderNames::~FolderNames() {
    if (m_notices >= 0) ::close(m_notices);
}

std::optional<std::string> FolderNames::lookup(const Listing& listing, const std::string& lowered) {
    auto hit = listing.by_lowered.find(lowered);
    if (hit == listing.by_lowered.end() || hit->second.empty()) return std::nullopt;
    return *std::min_element(hit->second.begin(), hit->second.end());
}

size_t FolderNames::watched_folders() {
    std::unique_lock guard(m_lock);
    drain_notices();
    return m_watched.size();
}

std::optional<std::string> FolderNames::find(const std::string& folder, std::string_view name) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    Stamp stamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
    const std::string wanted = text::unicode_lower(name);
    {
        std::shared_lock guard(m_lock);
        auto it = m_listings.find(folder);
        if (it != m_listings.end() && it->second.watch < 0 && it->second.stamp == stamp)
            return lookup(it->second, wanted);
    }
    const bool settled = now_ns() - stamp.changed_ns >= m_settled_ns;
    std::unique_lock guard(m_lock);
    drain_notices();
    if (auto it = m_listings.find(folder); it != m_listings.end()) {
        Listing& kept = it->second;
        if (kept.watch >= 0 && kept.stamp.device == stamp.device && kept.stamp.inode == stamp.inode) {
            // Every notice up to now is applied, so the listing is the folder's.
            std::optional<std::string> found = lookup(kept, wanted);
            if (settled) {
                // Quiet again: its change time guards it from here on, and the watch is freed.
                ::inotify_rm_watch(m_notices, kept.watch);
                m_watched.erase(kept.watch);
                kept.watch = -1;
                kept.stamp = stamp;
            }
            return found;
        }
        if (kept.watch < 0 && kept.stamp == stamp) return lookup(kept, wanted);
        if (kept.watch >= 0)
            forget_watch(kept.watch);  // another folder now stands at this path
        else
            m_listings.erase(it);
    }
    if (m_listings.size() >= kMaxFolders) {
        forget_all_watches();
        m_listings.clear();
    }
    Listing listing{stamp, -1, {}};
    if (!settled && watch_and_read(folder, listing)) {
        auto found = lookup(listing, wanted);
        m_watched.emplace(listing.watch, folder);
        m_listings.insert_or_assign(folder, std::move(listing));
        return found;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    read_entries(dir, listing.by_lowered);
    auto found = lookup(listing, wanted);
    // A folder that changed just now and cannot be watched is read again at every lookup.
    if (settled) m_listings.insert_or_assign(folder, std::move(listing));
    return found;
}

bool FolderNames::watch_and_read(const std::string& folder, Listing& listing) {
    if (m_notices == -2) m_notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_notices < 0) return false;
    if (m_watched.size() >= kMaxWatched) forget_all_watches();
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The watch, the identity and the listing all come from this one open folder, so a folder
    // swapped in at the path meanwhile cannot mix with them.
    struct stat st {};
    int watch = -1;
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == listing.stamp.device &&
        static_cast<uint64_t>(st.st_ino) == listing.stamp.inode) {
        std::string self = descriptor_path(fd);
        // Refused when the folder is watched already under another path.
        watch = ::inotify_add_watch(m_notices, self.c_str(), kNoticeMask | IN_MASK_CREATE);
    }
    DIR* dir = watch >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (watch >= 0) ::inotify_rm_watch(m_notices, watch);
        ::close(fd);
        return false;
    }
    read_entries(dir, listing.by_lowered);
    listing.watch = watch;
    return true;
}

void FolderNames::drain_notices() {
    if (m_watched.empty() || m_notices < 0) return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(m_notices, buffer, sizeof buffer);
        if (n <= 0) return;  // nothing queued (EAGAIN)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                forget_all_watches();  // notices were lost: read everything again
                continue;
            }
            auto watched = m_watched.find(event->wd);
            if (watched == m_watched.end()) continue;  // a watch given up before
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                forget_watch(event->wd);
                continue;
            }
            auto listing = m_listings.find(watched->second);
            if (listing == m_listings.end() || event->len == 0) continue;
            std::string_view name(event->name);
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) add_name(listing->second.by_lowered, name);
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) remove_name(listing->second.by_lowered, name);
        }
    }
}

void FolderNames::forget_watch(int watch) {
    auto it = m_watched.find(watch);
    if (it == m_watched.end()) return;
    ::inotify_rm_watch(m_notices, watch);
    m_listings.erase(it->second);
    m_watched.erase(it);
}

void FolderNames::forget_all_watches() {
    for (const auto& [watch, folder] : m_watched) {
        ::inotify_rm_watch(m_notices, watch);
        m_listings.erase(folder);
    }
    m_watched.clear();
}

}  // namespace orvik::platform::posix
