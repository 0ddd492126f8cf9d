// Case-insensitive name lookup in host folders, the way NTFS matches names, with the folders'
// listings kept between lookups. A kept listing is used only while the folder's identity and
// change time are unchanged (unlike the modification time, no program can set it back), and only
// once that time lies a few seconds in the past: two changes within one tick of the file
// system's clock leave the time as it was. A folder that changed just now (one being filled, for
// one) is watched instead: its listing follows the kernel's notice of every entry made, removed
// or renamed in it, so filling a folder of N files reads it once, not N times.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvik::platform::posix {

class FolderNames {
public:
    static constexpr int64_t kSettledNs = 3'000'000'000;  // above FAT's two-second tick
    explicit FolderNames(int64_t settled_ns = kSettledNs) : m_settled_ns(settled_ns) {}
    ~FolderNames();
    FolderNames(const FolderNames&) = delete;
    FolderNames& operator=(const FolderNames&) = delete;

    // The on-disk spelling of `name` in the host folder `folder`, compared case-insensitively;
    // among several spellings the byte-wise smallest. None when the folder holds no such name or
    // cannot be read.
    std::optional<std::string> find(const std::string& folder, std::string_view name);

    // How many folders are followed by notices now (for tests).
    size_t watched_folders();

private:
    struct Stamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t changed_ns = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Listing {
        Stamp stamp;
        int watch = -1;  // the notice watch that keeps it current, or -1 (trusted by its stamp)
        // lowered name -> the spellings on disk (almost always one)
        std::unordered_map<std::string, std::vector<std::string>> by_lowered;
    };
    static constexpr size_t kMaxFolders = 4096;
    static constexpr size_t kMaxWatched = 64;

    static std::optional<std::string> lookup(const Listing& listing, const std::string& lowered);
    // Applies the queued notices to the watched listings. Under the exclusive lock.
    void drain_notices();
    void forget_watch(int watch);
    void forget_all_watches();
    // Reads `folder` into a listing followed by notices; false when it cannot be watched.
    bool watch_and_read(const std::string& folder, Listing& listing);

    int64_t m_settled_ns;
    std::shared_mutex m_lock;
    std::unordered_map<std::string, Listing> m_listings;
    int m_notices = -2;  // the inotify descriptor; -2 before first use, -1 when unavailable
    std::unordered_map<int, std::string> m_watched;  // watch -> folder
};

}  // namespace orvik::platform::posix
