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
    std::vector<std::string> files;
};

inline constexpr size_t kPartialBytes = 65'536;
inline constexpr size_t kBlockBytes = 1'048'576;

using Tick = std::function<void()>;
using CancelTest = std::function<bool()>;

// The identity of the file a path leads to (a link is followed); none when it cannot be read.
std::optional<FileIdentity> file_identity(platform::FileSystem& fs, std::string_view path);

// Keeps the first path of each file in a group; paths whose identity cannot be read stay.
std::vector<SizeGroup> drop_hard_links(platform::FileSystem& fs, bridge::Pools& pools,
                                       const std::vector<SizeGroup>& groups);
// Splits groups by the digest of the first 64 KiB; unreadable files drop out.
std::vector<SizeGroup> group_by_partial_hash(platform::FileSystem& fs, bridge::Pools& pools,
                                             const std::vector<SizeGroup>& groups, const Tick& tick);
// Splits groups by the digest of the whole file, read in 1 MiB blocks; a file still being read
// when `cancelled` turns true drops out.
std::vector<SizeGroup> group_by_full_hash(platform::FileSystem& fs, bridge::Pools& pools,
                                          const std::vector<SizeGroup>& groups, const Tick& tick,
                                          const CancelTest& cancelled);

// What the scan runs in place of drop_hard_links followed by group_by_partial_hash: the same
// groups, but each file is opened once, its identity taken from the open handle and its first
// 64 KiB read through it. `whole[g]` is true when every file of group g was read to its end, so
// that its prefix digest is that of the whole file and the full pass would add nothing.
struct PrefixGroups {
    std::vector<SizeGroup> groups;
    std::vector<bool> whole;
};
PrefixGroups group_by_identity_and_prefix(platform::FileSystem& fs, bridge::Pools& pools,
                                          std::vector<SizeGroup> groups, const Tick& tick);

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
