// The content passes of the duplicate scan: size groups narrowed to sets of identical files.
// Each pass keeps the files' relative order, drops groups left with fewer than two files and
// spreads the files over the data-parallel pool.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/tasks.h"
#include "duplicates/snapshot.h"
#include "platform/file_system.h"

namespace orvik::dup {

// Files of one size (as the walk saw it), in walk order.
struct SizeGroup {
    uint64_t size = 0;
    // Per file: its name in its folder where `folders` tells one (the folder's path is kept once,
    // in FolderPaths), else its whole path.
    std::vector<std::string> files;
    // Per file, once a pass has opened them: the last-write time the open handle gave
    // (kUnknownTime where it could not tell). Empty before that.
    std::vector<int64_t> modified_ns;
    // Per file, alongside modified_ns: the identity the open handle gave.
    std::vector<std::optional<FileIdentity>> identities;
    // Per file, when the walk tells: the index of its folder in `FolderPaths` (kNoFolder for a
    // root that is a file). Empty when unknown; the files are then opened by their whole path.
    std::vector<uint32_t> folders;

    // The whole path of file f.
    std::string path(size_t f, const std::vector<std::string>* folder_paths) const;
};
inline constexpr int64_t kUnknownTime = INT64_MIN;
inline constexpr uint32_t kNoFolder = UINT32_MAX;

// The walk's folders by index, each spelled as the prefix of its files' paths.
using FolderPaths = std::vector<std::string>;

inline constexpr size_t kPartialBytes = 65'536;
// In group_by_identity_and_prefix, the files of a group no larger than this are read whole at
// once: a second open and read of a small file costs more than the bytes a prefix would spare.
inline constexpr size_t kWholeBytes = 262'144;
inline constexpr size_t kBlockBytes = 1'048'576;

using Tick = std::function<void()>;
using CancelTest = std::function<bool()>;

// The path the walk gives the entry `name` of `folder`: joined by one separator, none after a
// separator or a bare drive ("C:").
std::string walk_path(std::string_view folder, std::string_view name);

// The identity of the file a path leads to (a link is followed); none when it cannot be read.
std::optional<FileIdentity> file_identity(platform::FileSystem& fs, std::string_view path);

// Keeps the first path of each file in a group; paths whose identity cannot be read stay.
std::vector<SizeGroup> drop_hard_links(platform::FileSystem& fs, bridge::Pools& pools,
                                       const std::vector<SizeGroup>& groups);
// Splits groups by the digest of the first 64 KiB; unreadable files drop out.
std::vector<SizeGroup> group_by_partial_hash(platform::FileSystem& fs, bridge::Pools& pools,
                                             const std::vector<SizeGroup>& groups, const Tick& tick);
// Splits groups by the digest of the whole file, read in 1 MiB blocks; a file still being read
// when `cancelled` turns true drops out. With `folders`, files are opened through their folder
// (see group_by_identity_and_prefix).
std::vector<SizeGroup> group_by_full_hash(platform::FileSystem& fs, bridge::Pools& pools,
                                          const std::vector<SizeGroup>& groups, const Tick& tick,
                                          const CancelTest& cancelled, const FolderPaths* folders = nullptr);

// What the scan runs in place of drop_hard_links followed by group_by_partial_hash: the same
// groups, but each file is opened once, its identity taken from the open handle and its first
// 64 KiB read through it (all of it when the group's size is at most kWholeBytes, which splits
// such groups by their whole content at once). `whole[g]` is true when every file of group g
// was read to its end, so that its digest is that of the whole file and the full pass would
// add nothing.
struct PrefixGroups {
    std::vector<SizeGroup> groups;
    std::vector<bool> whole;
};
// With `folders` (and SizeGroup::folders filled), the files are read folder by folder: each
// worker takes the files of one folder, opens the folder once and each file by its name in it,
// so that an open looks up one name and two workers seldom look up names in one folder.
PrefixGroups group_by_identity_and_prefix(platform::FileSystem& fs, bridge::Pools& pools,
                                          std::vector<SizeGroup> groups, const Tick& tick,
                                          const FolderPaths* folders = nullptr);

// The progress ticks of the two hashing passes: every `step`th call reports
// base + n * span / total through `report(percent)`.
class HashTick {
public:
    HashTick(uint64_t step, double base, double span, uint64_t total,
             std::function<void(double percent)> report);
    void operator()();

    static uint64_t total_of(const std::vector<SizeGroup>& groups);

private:
    uint64_t m_step;
    double m_base;
    double m_span;
    double m_total;
    std::function<void(double)> m_report;
    std::atomic<uint64_t> m_count{0};
};

}  // namespace orvik::dup
