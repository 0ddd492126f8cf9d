#include <gtest/gtest.h>

#include "cleaner/recycle.h"
#include "memory_machine.h"
#include "support/test_machine.h"
#include "util/winpath.h"

#include <unistd.h>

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

// Items that stay are reported with what went and why, never as an emptied bin. What the shell
// leaves the program deletes itself; what stays then is reported with the reason the program met.
TEST(RecycleBin, EmptyingReportsWhatWentAndWhatStayedAndWhy) {
    struct Row {
        const char* name;
        std::optional<platform::RecycleBinInfo> stays;
        bool empty_fails;
        ErrorCode error;
        EmptyingReport expected;
        std::optional<platform::RecycleBinInfo> own_leaves = std::nullopt;
        std::optional<ErrorCode> own_error = std::nullopt;
    };
    const Row rows[] = {
        {"emptied", std::nullopt, false, ErrorCode::Other, {6000, 3, 0, 0, ""}},
        {"read-only items left, the shell says nothing", platform::RecycleBinInfo{5000, 2}, false, ErrorCode::Other,
         {1000, 1, 5000, 2, "notDeleted"}},
        {"denied", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied, {1000, 1, 5000, 2, "denied"}},
        {"in use", platform::RecycleBinInfo{6000, 3}, true, ErrorCode::InUse, {0, 0, 6000, 3, "inUse"}},
        {"the program takes what the shell left", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied,
         {6000, 3, 0, 0, ""}, platform::RecycleBinInfo{0, 0}},
        {"the program meets an item in use", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied,
         {4000, 2, 2000, 1, "inUse"}, platform::RecycleBinInfo{2000, 1}, ErrorCode::InUse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::cleaner_fakes::MemoryShell shell;
        shell.bin = {6000, 3};
        shell.stays = row.stays;
        shell.empty_fails = row.empty_fails;
        shell.empty_error = row.error;
        shell.own_leaves = row.own_leaves;
        shell.own_error = row.own_error;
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

// A read-only file elsewhere whose hard link went to the bin, alone or inside a folder item:
// the bin's item goes, read-only as it is, and the file outside keeps its attribute. The
// Toolbox's Empty Recycle Bin and Clean Now's bin item both empty through empty_recycle_bin.
TEST(RecycleBin, EmptyingChangesNoAttributeOfAFileOutsideTheBin) {
    testing::TestMachine m;
    auto& fs = m.platform().fs;
    auto& shell = m.platform().shell;
    const std::pair<const char*, const char*> links[] = {
        {"C:\\Keep\\alone.txt", "C:\\Users\\me\\alone.txt"},
        {"C:\\Keep\\inner.txt", "C:\\Users\\me\\Folder\\Sub\\inner.txt"},
    };
    for (const auto& [outside, linked] : links) {
        m.add_file(outside, std::string(100, 'k'));
        m.set_attributes(outside, platform::attr::kReadOnly | platform::attr::kHidden);
        m.add_dir(winpath::parent(linked));
        ASSERT_EQ(::link(m.host_path(outside).c_str(), m.host_path(linked).c_str()), 0);
    }
    for (const char* item : {"C:\\Users\\me\\alone.txt", "C:\\Users\\me\\Folder"})
        ASSERT_TRUE(shell.send_to_recycle_bin(item).ok());
    EmptyingReport report = empty_recycle_bin(shell);
    EXPECT_TRUE(report.emptied());
    EXPECT_EQ(report.removed_items, 2u);
    EXPECT_EQ(report.reason, "");
    EXPECT_TRUE(shell.recycle_bin_items().empty());
    for (const auto& [outside, linked] : links) {
        SCOPED_TRACE(outside);
        auto st = fs.stat(outside);
        ASSERT_TRUE(st.ok());
        EXPECT_EQ(st->attributes, platform::attr::kReadOnly | platform::attr::kHidden);
        EXPECT_EQ(st->link_count, 1u);
        EXPECT_EQ(m.read(outside), std::string(100, 'k'));
    }
}

// A folder item holding a file that cannot go (immutable) stays exactly as it was, its read-only
// file still read-only, its record kept; a lone read-only item beside it still goes.
TEST(RecycleBin, AFolderItemThatCannotGoWholeStaysAsItWas) {
    testing::TestMachine m;
    auto& fs = m.platform().fs;
    auto& shell = m.platform().shell;
    m.add_file("C:\\Users\\me\\Mixed\\ro.txt", "read-only", {.attributes = platform::attr::kReadOnly});
    m.add_file("C:\\Users\\me\\Mixed\\plain.txt", "plain");
    m.add_file("C:\\Users\\me\\Mixed\\Sub\\deep.txt", "deep");
    m.add_file("C:\\Users\\me\\Mixed\\Sub\\stuck.txt", "stuck");
    m.add_file("C:\\Users\\me\\lone.txt", std::string(300, 'l'), {.attributes = platform::attr::kReadOnly});
    for (const char* item : {"C:\\Users\\me\\Mixed", "C:\\Users\\me\\lone.txt"})
        ASSERT_TRUE(shell.send_to_recycle_bin(item).ok());
    std::string item;
    const std::string bin = "C:\\$Recycle.Bin\\" + m.machine().config()["user_sid"].get<std::string>();
    auto entries = fs.list(bin);
    ASSERT_TRUE(entries.ok());
    for (const auto& entry : *entries)
        if (entry.stat.kind == platform::FileKind::Directory) item = bin + "\\" + entry.name;
    ASSERT_FALSE(item.empty());
    testing::ImmutableFile stuck(m.host_path(item + "\\Sub\\stuck.txt"));
    if (!stuck.made()) GTEST_SKIP() << "no immutable files here";

    EmptyingReport report = empty_recycle_bin(shell);
    EXPECT_EQ(report.removed_items, 1u);
    EXPECT_EQ(report.removed_bytes, 300u);
    EXPECT_EQ(report.left_items, 1u);
    EXPECT_EQ(report.reason, "denied");
    auto left = shell.recycle_bin_items();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].original_path, "C:\\Users\\me\\Mixed");
    const std::pair<const char*, const char*> kept[] = {
        {"\\ro.txt", "read-only"},
        {"\\plain.txt", "plain"},
        {"\\Sub\\deep.txt", "deep"},
        {"\\Sub\\stuck.txt", "stuck"},
    };
    for (const auto& [name, content] : kept) EXPECT_EQ(m.read(item + name), content) << name;
    auto ro = fs.stat(item + "\\ro.txt");
    ASSERT_TRUE(ro.ok());
    EXPECT_EQ(ro->attributes, platform::attr::kReadOnly);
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
