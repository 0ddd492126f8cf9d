#include "duplicates/passes.h"

#include <gtest/gtest.h>

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "memory_fs.h"
#include "pools.h"

namespace orvik::dup {
namespace {

using testing::MemoryFs;
using testing::shared_pools;

std::string bytes(size_t size, char fill) { return std::string(size, fill); }
std::string with_last(std::string text, char last) {
    text.back() = last;
    return text;
}

const Tick kNoTick = [] {};
const CancelTest kNever = [] { return false; };

std::vector<std::vector<std::string>> files_of(const std::vector<SizeGroup>& groups) {
    std::vector<std::vector<std::string>> out;
    for (const auto& group : groups) out.push_back(group.files);
    return out;
}

TEST(DropHardLinks, KeepsTheFirstPathOfEachFile) {
    MemoryFs fs;
    fs.add_dir("C:\\A");
    fs.add_dir("C:\\B");
    fs.add_file("C:\\A\\x.bin", "same");
    fs.add_hard_link("C:\\B\\x.bin", "C:\\A\\x.bin");
    fs.add_file("C:\\B\\y.bin", "same");

    // Two links of one file and nothing else: the group disappears without any hashing.
    auto alone = drop_hard_links(fs, shared_pools(), {{4, {"C:\\A\\x.bin", "C:\\B\\x.bin"}}});
    EXPECT_TRUE(alone.empty());
    EXPECT_EQ(fs.opens.load(), 0);

    auto mixed = drop_hard_links(fs, shared_pools(), {{4, {"C:\\B\\x.bin", "C:\\B\\y.bin", "C:\\A\\x.bin"}}});
    EXPECT_EQ(files_of(mixed), (std::vector<std::vector<std::string>>{{"C:\\B\\x.bin", "C:\\B\\y.bin"}}));
}

TEST(DropHardLinks, AnotherSpellingOfOnePathIsOneFile) {
    MemoryFs fs;
    fs.add_dir("C:\\Photos");
    fs.add_file("C:\\Photos\\a.jpg", "pixels");
    fs.add_link("C:\\Short", "C:\\Photos", platform::FileKind::Junction);
    auto groups = drop_hard_links(fs, shared_pools(), {{6, {"C:\\Photos\\a.jpg", "C:\\Short\\a.jpg"}}});
    EXPECT_TRUE(groups.empty());
}

TEST(DropHardLinks, UnreadableIdentitiesStayAndUnopenableFilesVanishLater) {
    MemoryFs fs;
    fs.add_file("C:\\a", "1234");
    fs.add_file("C:\\b", "1234");
    fs.unknown_identity = {"c:\\a", "c:\\b"};
    fs.fail_open = {"c:\\a", "c:\\b"};
    auto kept = drop_hard_links(fs, shared_pools(), {{4, {"C:\\a", "C:\\b"}}, {9, {"C:\\only"}}});
    ASSERT_EQ(files_of(kept), (std::vector<std::vector<std::string>>{{"C:\\a", "C:\\b"}}));
    EXPECT_TRUE(group_by_partial_hash(fs, shared_pools(), kept, kNoTick).empty());
}

TEST(ContentPasses, NarrowByPrefixThenByWholeContent) {
    MemoryFs fs;
    const size_t ten_mib = 10 * 1024 * 1024;
    std::string base = bytes(ten_mib, 'a');
    fs.add_file("C:\\1", base);
    fs.add_file("C:\\2", base);
    fs.add_file("C:\\3", with_last(base, 'b'));                      // differs only in the last byte
    std::string late = base;
    late[65'536] = 'z';                                               // differs only after 64 KiB
    fs.add_file("C:\\4", late);
    fs.add_file("C:\\5", "b" + base.substr(1));                       // differs in the first byte

    std::vector<SizeGroup> input{{ten_mib, {"C:\\1", "C:\\2", "C:\\3", "C:\\4", "C:\\5"}}};
    auto partial = group_by_partial_hash(fs, shared_pools(), input, kNoTick);
    EXPECT_EQ(files_of(partial), (std::vector<std::vector<std::string>>{{"C:\\1", "C:\\2", "C:\\3", "C:\\4"}}));
    auto full = group_by_full_hash(fs, shared_pools(), partial, kNoTick, kNever);
    EXPECT_EQ(files_of(full), (std::vector<std::vector<std::string>>{{"C:\\1", "C:\\2"}}));
    EXPECT_EQ(full[0].size, ten_mib);
}

TEST(ContentPasses, TwoContentSetsOfOneSizeSitSideBySide) {
    MemoryFs fs;
    for (int i = 0; i < 6; ++i) fs.add_file("C:\\f" + std::to_string(i), i % 2 ? "odd!" : "even");
    std::vector<SizeGroup> input{{4, {"C:\\f0", "C:\\f1", "C:\\f2", "C:\\f3", "C:\\f4", "C:\\f5"}},
                                 {7, {"C:\\missing1", "C:\\missing2"}}};
    auto full = group_by_full_hash(fs, shared_pools(), group_by_partial_hash(fs, shared_pools(), input, kNoTick),
                                   kNoTick, kNever);
    EXPECT_EQ(files_of(full),
              (std::vector<std::vector<std::string>>{{"C:\\f0", "C:\\f2", "C:\\f4"}, {"C:\\f1", "C:\\f3", "C:\\f5"}}));
    EXPECT_EQ(full[0].size, 4u);
    EXPECT_EQ(full[1].size, 4u);
}

TEST(ContentPasses, ExactlyOnePrefixLongAndShrunkFiles) {
    MemoryFs fs;
    std::string block = bytes(65'536, 'q');
    fs.add_file("C:\\a", block);
    fs.add_file("C:\\b", block);
    fs.add_file("C:\\c", with_last(block, 'r'));
    std::vector<SizeGroup> input{{65'536, {"C:\\a", "C:\\b", "C:\\c"}}};
    auto partial = group_by_partial_hash(fs, shared_pools(), input, kNoTick);
    EXPECT_EQ(files_of(partial), (std::vector<std::vector<std::string>>{{"C:\\a", "C:\\b"}}));
    // A file truncated after the walk is hashed as it is now; the group keeps the walk's size.
    fs.inode("C:\\a").content = "short";
    fs.inode("C:\\b").content = "short";
    auto full = group_by_full_hash(fs, shared_pools(), partial, kNoTick, kNever);
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].size, 65'536u);
}

TEST(ContentPasses, ReadErrorsDropFiles) {
    MemoryFs fs;
    for (const char* name : {"C:\\a", "C:\\b", "C:\\c"}) fs.add_file(name, "data");
    fs.fail_read = {"c:\\b"};
    std::vector<SizeGroup> input{{4, {"C:\\a", "C:\\b", "C:\\c"}}};
    EXPECT_EQ(files_of(group_by_partial_hash(fs, shared_pools(), input, kNoTick)),
              (std::vector<std::vector<std::string>>{{"C:\\a", "C:\\c"}}));
    EXPECT_EQ(files_of(group_by_full_hash(fs, shared_pools(), input, kNoTick, kNever)),
              (std::vector<std::vector<std::string>>{{"C:\\a", "C:\\c"}}));
}

TEST(ContentPasses, EmptyInputNeverTicks) {
    MemoryFs fs;
    int ticks = 0;
    Tick tick = [&] { ++ticks; };
    EXPECT_TRUE(group_by_partial_hash(fs, shared_pools(), {}, tick).empty());
    EXPECT_TRUE(group_by_full_hash(fs, shared_pools(), {}, tick, kNever).empty());
    EXPECT_EQ(ticks, 0);
}

TEST(ContentPasses, CancelDropsFilesStillBeingRead) {
    MemoryFs fs;
    std::string big = bytes(3 * kBlockBytes, 'x');
    for (const char* name : {"C:\\a", "C:\\b", "C:\\c"}) fs.add_file(name, big);
    int ticks = 0;
    std::mutex lock;
    Tick tick = [&] {
        std::lock_guard<std::mutex> guard(lock);
        ++ticks;
    };
    auto full = group_by_full_hash(fs, shared_pools(), {{big.size(), {"C:\\a", "C:\\b", "C:\\c"}}}, tick,
                                   [] { return true; });
    EXPECT_TRUE(full.empty());
    EXPECT_EQ(ticks, 3);  // every file still ticks once
}

#if defined(__GLIBC__)  // the allocator's own count (under a sanitizer it counts nothing)
// The read buffers go with the pass: a megabyte kept by every pool thread that ever read would
// stay with the process for as long as it runs.
TEST(ContentPasses, NoReadBufferOutlivesThePass) {
    MemoryFs fs;
    std::string big = bytes(2 * kBlockBytes, 'x');
    std::vector<std::string> paths;
    for (int i = 0; i < 32; ++i) {
        paths.push_back("C:\f" + std::to_string(i));
        fs.add_file(paths.back(), big);
    }
    const std::vector<SizeGroup> input{{big.size(), paths}};
    auto held = [] {
        struct mallinfo2 info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    const size_t before = held();
    auto full = group_by_full_hash(fs, shared_pools(), input, kNoTick, kNever);
    auto prefix = group_by_identity_and_prefix(fs, shared_pools(), input, kNoTick, nullptr);
    ASSERT_EQ(full.size(), 1u);
    full.clear();
    prefix = {};
    EXPECT_LT(held(), before + kBlockBytes / 2);
}
#endif

// The scan's single pass must give what the hard-link pass followed by the prefix pass gives,
// opening each file once, and tell which groups were read whole.
TEST(IdentityAndPrefix, SameGroupsAsTheTwoPassesWithOneOpenPerFile) {
    MemoryFs fs;
    std::string big = bytes(kWholeBytes + 1'000, 'a');  // too large to be read whole
    std::string late = big;
    late[100'000] = 'z';
    fs.add_file("C:\\big1", big);
    fs.add_file("C:\\big2", late);                      // same prefix, differs later
    fs.add_hard_link("C:\\big3", "C:\\big1");           // second path of big1
    fs.add_file("C:\\s1", "small");
    fs.add_file("C:\\s2", "small");
    fs.add_file("C:\\s3", "other");
    fs.add_file("C:\\s4", "small");
    fs.add_file("C:\\s5", "small");
    fs.fail_open = {"c:\\s4"};
    fs.fail_read = {"c:\\s5"};
    fs.add_file("C:\\edge1", bytes(kPartialBytes, 'e'));
    fs.add_file("C:\\edge2", bytes(kPartialBytes, 'e'));
    fs.add_file("C:\\v1", "same");                       // identity unknown: kept, as in drop_hard_links
    fs.add_hard_link("C:\\v2", "C:\\v1");
    fs.unknown_identity = {"c:\\v1", "c:\\v2"};
    std::vector<SizeGroup> input{{big.size(), {"C:\\big1", "C:\\big2", "C:\\big3"}},
                                 {5, {"C:\\s1", "C:\\s3", "C:\\s2", "C:\\s4", "C:\\s5"}},
                                 {9, {"C:\\alone"}},
                                 {kPartialBytes, {"C:\\edge1", "C:\\edge2"}},
                                 {4, {"C:\\v1", "C:\\v2"}}};
    auto expected = group_by_partial_hash(fs, shared_pools(), drop_hard_links(fs, shared_pools(), input), kNoTick);

    fs.opens = 0;
    std::atomic<int> ticks{0};
    auto got = group_by_identity_and_prefix(fs, shared_pools(), input, [&] { ++ticks; });
    EXPECT_EQ(files_of(got.groups), files_of(expected));
    EXPECT_EQ(files_of(got.groups), (std::vector<std::vector<std::string>>{
                                        {"C:\\big1", "C:\\big2"}, {"C:\\s1", "C:\\s2"}, {"C:\\edge1", "C:\\edge2"},
                                        {"C:\\v1", "C:\\v2"}}));
    EXPECT_EQ(got.whole, (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(got.groups[0].size, big.size());
    EXPECT_EQ(fs.opens.load(), 12);  // every file of a group of two or more, once
    EXPECT_EQ(ticks.load(), 12);
}

// Groups of files no larger than kWholeBytes are read whole in the one pass: split by their
// whole content at once, each file opened and read once, nothing left for the full pass. Files
// grown since the walk are read whole as they are now, as the full pass would read them.
TEST(IdentityAndPrefix, SmallFilesAreReadWholeOnce) {
    MemoryFs fs;
    std::string body = bytes(100'000, 'b');
    fs.add_file("C:\\a", body);
    fs.add_file("C:\\b", body);
    fs.add_file("C:\\c", with_last(body, 'c'));      // differs after the first 64 KiB
    std::string edge = bytes(kWholeBytes, 'e');
    fs.add_file("C:\\e1", edge);
    fs.add_file("C:\\e2", edge);
    fs.add_file("C:\\g1", "grown since the walk");    // the walk saw 6 bytes
    fs.add_file("C:\\g2", "grown since the walk");
    std::vector<SizeGroup> input{{body.size(), {"C:\\a", "C:\\b", "C:\\c"}},
                                 {kWholeBytes, {"C:\\e1", "C:\\e2"}},
                                 {6, {"C:\\g1", "C:\\g2"}}};
    // The prefix pass alone keeps c with a and b; reading whole splits it off.
    EXPECT_EQ(files_of(group_by_partial_hash(fs, shared_pools(), input, kNoTick))[0].size(), 3u);

    fs.opens = 0;
    auto got = group_by_identity_and_prefix(fs, shared_pools(), input, kNoTick);
    EXPECT_EQ(files_of(got.groups),
              (std::vector<std::vector<std::string>>{{"C:\\a", "C:\\b"}, {"C:\\e1", "C:\\e2"}, {"C:\\g1", "C:\\g2"}}));
    EXPECT_EQ(got.whole, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(fs.opens.load(), 7);
}

TEST(HashTick, ReportsEveryStepWithTheSpecifiedPercent) {
    std::vector<double> partial;
    HashTick partial_tick(50, 0.0, 0.3, 100, [&](double p) { partial.push_back(p); });
    for (int i = 0; i < 100; ++i) partial_tick();
    EXPECT_EQ(partial, (std::vector<double>{0.15, 0.3}));

    std::vector<double> full;
    HashTick full_tick(10, 0.3, 0.7, 20, [&](double p) { full.push_back(p); });
    for (int i = 0; i < 20; ++i) full_tick();
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[0], 0.6499999999999999);
    EXPECT_EQ(full[1], 1.0);
    EXPECT_EQ(HashTick::total_of({}), 1u);
}

}  // namespace
}  // namespace orvik::dup
