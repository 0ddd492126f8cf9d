#include <gtest/gtest.h>

#include "cleaner/recycle.h"
#include "memory_machine.h"
#include "support/test_machine.h"
#include "util/winpath.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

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
// leaves the program deletes itself; what stays then is reported with the reason the program met
// for each item, one entry per reason with its count and size, and the rest under the shell's.
TEST(RecycleBin, EmptyingReportsWhatWentAndWhatStayedAndWhy) {
    using platform::StayedItem;
    struct Row {
        const char* name;
        std::optional<platform::RecycleBinInfo> stays;
        bool empty_fails;
        ErrorCode error;
        EmptyingReport expected;
        std::optional<platform::RecycleBinInfo> own_leaves = std::nullopt;
        std::optional<ErrorCode> own_error = std::nullopt;
        std::vector<StayedItem> own_stayed = {};
    };
    const Row rows[] = {
        {"emptied", std::nullopt, false, ErrorCode::Other, {6000, 3, 0, 0, "", {}}},
        {"read-only items left, the shell says nothing", platform::RecycleBinInfo{5000, 2}, false, ErrorCode::Other,
         {1000, 1, 5000, 2, "notDeleted", {{"notDeleted", 2, 5000}}}},
        {"denied", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied,
         {1000, 1, 5000, 2, "denied", {{"denied", 2, 5000}}}},
        {"in use", platform::RecycleBinInfo{6000, 3}, true, ErrorCode::InUse, {0, 0, 6000, 3, "inUse", {{"inUse", 3, 6000}}}},
        {"the program takes what the shell left", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied,
         {6000, 3, 0, 0, "", {}}, platform::RecycleBinInfo{0, 0}},
        {"the program cannot go through a bin folder", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied,
         {4000, 2, 2000, 1, "inUse", {{"inUse", 1, 2000}}}, platform::RecycleBinInfo{2000, 1}, ErrorCode::InUse},
        {"two items stay for two reasons", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied,
         {3000, 1, 3000, 2, "inUse", {{"inUse", 1, 1000}, {"readOnlyDrive", 1, 2000}}}, platform::RecycleBinInfo{3000, 2},
         std::nullopt,
         {{Error::from_code(ErrorCode::ReadOnlyAsIs), 2000}, {Error::from_code(ErrorCode::InUse), 1000}}},
        {"the program's items and the shell's rest", platform::RecycleBinInfo{5000, 2}, false, ErrorCode::Other,
         {1000, 1, 5000, 2, "denied", {{"denied", 1, 1500}, {"notDeleted", 1, 3500}}}, platform::RecycleBinInfo{5000, 2},
         std::nullopt, {{Error::from_code(ErrorCode::AccessDenied), 1500}}},
        {"an item restored after the program met it", platform::RecycleBinInfo{5000, 2}, true, ErrorCode::AccessDenied,
         {5000, 2, 1000, 1, "denied", {{"denied", 1, 1000}}}, platform::RecycleBinInfo{1000, 1}, std::nullopt,
         {{Error::from_code(ErrorCode::AccessDenied), 1000}, {Error::from_code(ErrorCode::Io), 4000}}},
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
        shell.own_stayed = row.own_stayed;
        EmptyingReport report = empty_recycle_bin(shell);
        EXPECT_EQ(report.removed_bytes, row.expected.removed_bytes);
        EXPECT_EQ(report.removed_items, row.expected.removed_items);
        EXPECT_EQ(report.left_bytes, row.expected.left_bytes);
        EXPECT_EQ(report.left_items, row.expected.left_items);
        EXPECT_EQ(report.reason, row.expected.reason);
        ASSERT_EQ(report.reasons.size(), row.expected.reasons.size());
        for (size_t i = 0; i < report.reasons.size(); ++i) {
            EXPECT_EQ(report.reasons[i].reason, row.expected.reasons[i].reason);
            EXPECT_EQ(report.reasons[i].items, row.expected.reasons[i].items);
            EXPECT_EQ(report.reasons[i].bytes, row.expected.reasons[i].bytes);
        }
    }
    EmptyingReport left{1, 2, 3, 4, "denied", {{"denied", 3, 2}, {"inUse", 1, 1}}};
    EXPECT_EQ(to_json(left).dump(),
              R"({"removedBytes":1,"removedItems":2,"leftBytes":3,"leftItems":4,"reason":"denied",)"
              R"("reasons":[{"reason":"denied","items":3,"bytes":2},{"reason":"inUse","items":1,"bytes":1}]})");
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

// A folder item holding a file that cannot go stays exactly as it was, its read-only file still
// read-only, its record kept, whatever order the folder lists its files in; a lone read-only
// item beside it still goes. The file is protected (immutable: access denied) or in use (mounted
// onto itself: unlink answers EBUSY, found before anything of the item goes, as Windows' check
// finds a file held without shared deletion). Items that stay for different reasons are
// reported one reason each, with their count and size.
TEST(RecycleBin, AFolderItemThatCannotGoWholeStaysAsItWas) {
    enum class Hold { Protected, InUse };
    struct Row {
        const char* name;
        std::vector<std::pair<const char*, Hold>> items;  // folder items, each with a file held so
        std::vector<LeftForReason> expected;
    };
    // ro.txt, plain.txt, Sub\deep.txt and Sub\held.txt: 9 + 5 + 4 + 4 bytes.
    const Row rows[] = {
        {"a protected file", {{"Mixed", Hold::Protected}}, {{"denied", 1, 22}}},
        {"a file in use", {{"Mixed", Hold::InUse}}, {{"inUse", 1, 22}}},
        {"one item of each", {{"Mixed", Hold::Protected}, {"Busy", Hold::InUse}}, {{"inUse", 1, 22}, {"denied", 1, 22}}},
    };
    std::vector<std::string> skipped;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TestMachine m;
        auto& fs = m.platform().fs;
        auto& shell = m.platform().shell;
        const std::string bin = "C:\\$Recycle.Bin\\" + m.machine().config()["user_sid"].get<std::string>();
        // Each folder item by the name it was recycled from: the bin's folder that was not there before.
        std::map<std::string, std::string> item_of;
        for (const auto& [name, hold] : row.items) {
            const std::string folder = std::string("C:\\Users\\me\\") + name;
            m.add_file(folder + "\\ro.txt", "read-only", {.attributes = platform::attr::kReadOnly});
            m.add_file(folder + "\\plain.txt", "plain");
            m.add_file(folder + "\\Sub\\deep.txt", "deep");
            m.add_file(folder + "\\Sub\\held.txt", "held");
            ASSERT_TRUE(shell.send_to_recycle_bin(folder).ok());
            auto entries = fs.list(bin);
            ASSERT_TRUE(entries.ok());
            for (const auto& entry : *entries) {
                const std::string item = bin + "\\" + entry.name;
                if (entry.stat.kind == platform::FileKind::Directory &&
                    std::none_of(item_of.begin(), item_of.end(), [&](const auto& known) { return known.second == item; }))
                    item_of[name] = item;
            }
        }
        ASSERT_EQ(item_of.size(), row.items.size());
        m.add_file("C:\\Users\\me\\lone.txt", std::string(300, 'l'), {.attributes = platform::attr::kReadOnly});
        ASSERT_TRUE(shell.send_to_recycle_bin("C:\\Users\\me\\lone.txt").ok());
        std::vector<std::unique_ptr<testing::ImmutableFile>> protected_files;
        std::vector<std::unique_ptr<testing::BusyFile>> busy_files;
        bool made = true;
        for (const auto& [name, hold] : row.items) {
            const std::string held = m.host_path(item_of[name] + "\\Sub\\held.txt");
            if (hold == Hold::Protected) {
                protected_files.push_back(std::make_unique<testing::ImmutableFile>(held));
                made = made && protected_files.back()->made();
            } else {
                busy_files.push_back(std::make_unique<testing::BusyFile>(held));
                made = made && busy_files.back()->made();
            }
        }
        if (!made) {
            skipped.push_back(row.name);
            continue;
        }
        EmptyingReport report = empty_recycle_bin(shell);
        EXPECT_EQ(report.removed_items, 1u);
        EXPECT_EQ(report.removed_bytes, 300u);
        EXPECT_EQ(report.left_items, row.items.size());
        EXPECT_EQ(report.reason, row.expected.front().reason);
        ASSERT_EQ(report.reasons.size(), row.expected.size());
        for (size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(report.reasons[i].reason, row.expected[i].reason);
            EXPECT_EQ(report.reasons[i].items, row.expected[i].items);
            EXPECT_EQ(report.reasons[i].bytes, row.expected[i].bytes);
        }
        EXPECT_EQ(shell.recycle_bin_items().size(), row.items.size());
        const std::pair<const char*, const char*> kept[] = {
            {"\\ro.txt", "read-only"},
            {"\\plain.txt", "plain"},
            {"\\Sub\\deep.txt", "deep"},
            {"\\Sub\\held.txt", "held"},
        };
        for (const auto& [name, item] : item_of) {
            for (const auto& [file, content] : kept) EXPECT_EQ(m.read(item + file), content) << name << file;
            auto ro = fs.stat(item + "\\ro.txt");
            ASSERT_TRUE(ro.ok());
            EXPECT_EQ(ro->attributes, platform::attr::kReadOnly);
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << "no immutable or busy files here for: " << skipped.front();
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
