#include <gtest/gtest.h>

#include "cleaner/recycle.h"
#include "memory_machine.h"
#include "support/test_machine.h"

namespace orvik::cleaner {
namespace {

TEST(RecycleBin, EmptyingRepliesWhetherTheBinEndsEmpty) {
    struct Row {
        const char* name;
        uint64_t items;
        bool empty_fails;
        bool query_fails;
        bool expected;
    };
    const Row rows[] = {
        {"emptied", 3, false, false, true},
        {"already empty, reported as failure", 0, true, false, true},
        {"failed with items left", 3, true, false, false},
        // The result of a failed emptying cannot be checked: not reported as success.
        {"failed and the query fails too", 3, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::cleaner_fakes::MemoryShell shell;
        shell.bin = {1000, row.items};
        shell.empty_fails = row.empty_fails;
        shell.query_fails = row.query_fails;
        EXPECT_EQ(empty_recycle_bin(shell).emptied(), row.expected);
    }
}

// Items that stay are reported with what went and why, never as an emptied bin.
TEST(RecycleBin, EmptyingReportsWhatWentAndWhatStayedAndWhy) {
    struct Row {
        const char* name;
        std::optional<platform::RecycleBinInfo> stays;
        bool empty_fails;
        ErrorCode error;
        EmptyingReport expected;
    };
    const Row rows[] = {
        {"emptied", std::nullopt, false, ErrorCode::Other, {6000, 3, 0, 0, ""}},
        {"read-only items left, the shell says nothing", platform::RecycleBinInfo{5000, 2}, false, ErrorCode::Other,
         {1000, 1, 5000, 2, "notDeleted"}},
        {"denied", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied, {1000, 1, 5000, 2, "denied"}},
        {"in use", platform::RecycleBinInfo{6000, 3}, true, ErrorCode::InUse, {0, 0, 6000, 3, "inUse"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::cleaner_fakes::MemoryShell shell;
        shell.bin = {6000, 3};
        shell.stays = row.stays;
        shell.empty_fails = row.empty_fails;
        shell.empty_error = row.error;
        EmptyingReport report = empty_recycle_bin(shell);
        EXPECT_EQ(report.removed_bytes, row.expected.removed_bytes);
        EXPECT_EQ(report.removed_items, row.expected.removed_items);
        EXPECT_EQ(report.left_bytes, row.expected.left_bytes);
        EXPECT_EQ(report.left_items, row.expected.left_items);
        EXPECT_EQ(report.reason, row.expected.reason);
    }
    EmptyingReport left{1, 2, 3, 4, "denied"};
    EXPECT_EQ(to_json(left).dump(),
              R"({"removedBytes":1,"removedItems":2,"leftBytes":3,"leftItems":4,"reason":"denied"})");
}

// The shell leaves read-only items in the bin; the program's emptying takes them too (the
// attribute guards nothing there), inside folder items as well, and says the bin is empty.
TEST(RecycleBin, EmptyingTakesReadOnlyItemsTheShellLeaves) {
    testing::TestMachine m;
    m.add_file("C:\\Users\\me\\ro.txt", std::string(300, 'r'));
    m.add_file("C:\\Users\\me\\Locked\\inner.txt", std::string(100, 'i'));
    m.add_file("C:\\Users\\me\\go.txt", std::string(200, 'g'));
    auto& fs = m.platform().fs;
    ASSERT_TRUE(fs.set_attributes("C:\\Users\\me\\ro.txt", platform::attr::kReadOnly).ok());
    ASSERT_TRUE(fs.set_attributes("C:\\Users\\me\\Locked\\inner.txt", platform::attr::kReadOnly).ok());
    // A junction inside a folder item: what it leads to is neither changed nor removed.
    m.add_file("D:\\Keep\\outside.txt", "keep");
    m.set_attributes("D:\\Keep\\outside.txt", platform::attr::kReadOnly);
    m.add_junction("C:\\Users\\me\\Locked\\Jn", "D:\\Keep");
    auto& shell = m.platform().shell;
    for (const char* path : {"C:\\Users\\me\\ro.txt", "C:\\Users\\me\\Locked", "C:\\Users\\me\\go.txt"})
        ASSERT_TRUE(shell.send_to_recycle_bin(path).ok());
    EmptyingReport report = empty_recycle_bin(shell);
    EXPECT_TRUE(report.emptied());
    EXPECT_EQ(report.removed_items, 3u);
    EXPECT_EQ(report.removed_bytes, 600u);
    EXPECT_EQ(report.reason, "");
    EXPECT_EQ(shell.recycle_bin_info()->items, 0u);
    auto outside = fs.stat("D:\\Keep\\outside.txt");
    ASSERT_TRUE(outside.ok());
    EXPECT_TRUE(outside->attributes & platform::attr::kReadOnly);
    EXPECT_EQ(m.read("D:\\Keep\\outside.txt"), "keep");
}

TEST(RecycleBin, QueryGivesTotalsOrZeros) {
    testing::cleaner_fakes::MemoryShell shell;
    shell.bin = {4096, 7};
    auto totals = query_recycle_bin(shell);
    EXPECT_EQ(totals.bytes, 4096u);
    EXPECT_EQ(totals.items, 7u);
    shell.query_fails = true;
    totals = query_recycle_bin(shell);
    EXPECT_EQ(totals.bytes, 0u);
    EXPECT_EQ(totals.items, 0u);
}

}  // namespace
}  // namespace orvik::cleaner
