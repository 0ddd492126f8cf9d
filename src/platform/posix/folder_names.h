// Case-insensitive name lookup in host folders, the way NTFS matches names, with the folders'
// listings kept between lookups. A kept listing is used only while the folder's identity and
// change time are unchanged (unlike the modification time, no program can set it back), and only
// once that time lies a few seconds in the past: two changes within one tick of the file
// system's clock leave the time as it was, so a folder that changed just now is read again on
// every lookup.
#pragma once

#include <cstdint>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvik::platform::posix {

class FolderNames {
public:
    static constexpr int64_t kSettledNs = 3'000'000'000;  // above FAT's two-second tick
    explicit FolderNames(int64_t settled_ns = kSettledNs) : m_settled_ns(settled_ns) {}

    // The on-disk spelling of `name` in the host folder `folder`, compared case-insensitively;
    // among several spellings the byte-wise smallest. None when the folder holds no such name or
    // cannot be read.
    std::optional<std::string> find(const std::string& folder, std::string_view name);

private:
    struct Stamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t changed_ns = 0;
        bool operator==(const Stamp&) const = default;
    };
    struct Listing {
        Stamp stamp;
        std::unordered_map<std::string, std::string> by_lowered;  // lowered name -> spelling
    };
    static constexpr size_t kMaxFolders = 4096;

    int64_t m_settled_ns;
    std::shared_mutex m_lock;
    std::unordered_map<std::string, Listing> m_listings;
};

}  // namespace orvik::platform::posix
