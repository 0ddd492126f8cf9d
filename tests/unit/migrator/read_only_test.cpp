// Folders Windows marks read-only (Pictures, Music and Documents carry it for their
// desktop.ini): a move and a restore carry the tree with every attribute and leave nothing of
// the old one; an old tree that cannot go is not reported as a success; a moved-aside folder an
// earlier run left is removed or reported for what it is, never as "in use".
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

#include "bridge/tasks.h"
#include "migrator/move.h"
#include "migrator/records.h"
#include "migrator/recovery.h"
#include "support/failing_file_system.h"
#include "support/test_machine.h"

namespace orvik::mig {
namespace {
// Named apart from the other migrator tests', which share a unity file with these.
namespace read_only {

using platform::attr::kHidden;
using platform::attr::kReadOnly;
using platform::attr::kSystem;
using testing::FsOp;

const std::string kPictures = "C:\\Users\\me\\Pictures";
const std::string kOld = kPictures + ".orvik-old";
const std::string kMoved = "D:\\OrvikMigrated\\C\\Users\\me\\Pictures";

bridge::Pools& shared_pools() {
    static bridge::Pools pools;
    return pools;
}

// Every folder and file of the tree at `root` ("" for the root itself), with its attributes and,
// for a file, its content.
using Tree = std::map<std::string, std::pair<uint32_t, std::string>>;

void add_entries(testing::TestMachine& m, const std::string& folder, const std::string& relative, Tree& tree) {
    auto entries = m.fs().list(folder);
    ASSERT_TRUE(entries.ok()) << folder;
    for (const auto& entry : *entries) {
        const std::string path = folder + "\\" + entry.name;
        const std::string name = relative.empty() ? entry.name : relative + "\\" + entry.name;
        tree[name] = {entry.stat.attributes, entry.stat.is_directory() ? "" : m.read(path)};
        if (entry.stat.is_directory()) add_entries(m, path, name, tree);
    }
}

Tree tree_of(testing::TestMachine& m, const std::string& root) {
    Tree tree;
    auto st = m.fs().stat(root);
    if (!st.ok()) return tree;
    tree[""] = {st->attributes, st->is_directory() ? "" : m.read(root)};
    if (st->is_directory()) add_entries(m, root, "", tree);
    return tree;
}

// Pictures as Windows keeps it: read-only, with a hidden system desktop.ini, a read-only
// subfolder holding a read-only file, and a hidden folder below that. Its tree as made.
Tree make_pictures(testing::TestMachine& m) {
    m.add_file(kPictures + "\\desktop.ini", "[.ShellClassInfo]", {.attributes = kHidden | kSystem});
    m.add_file(kPictures + "\\Holiday\\beach.jpg", "sand", {.attributes = kReadOnly});
    m.add_file(kPictures + "\\Holiday\\Day 2\\sea.jpg", "waves");
    m.set_attributes(kPictures + "\\Holiday\\Day 2", kHidden);
    m.set_attributes(kPictures + "\\Holiday", kReadOnly);
    m.set_attributes(kPictures, kReadOnly);
    return tree_of(m, kPictures);
}

std::string error_of(const Result<std::string>& result) { return result.ok() ? "" : result.error().text(); }
std::string error_of(const Result<void>& result) { return result.ok() ? "" : result.error().text(); }

TEST(ReadOnlyFolders, MoveAndRestoreCarryEveryAttributeAndLeaveNothingBehind) {
    testing::TestMachine m;
    const Tree before = make_pictures(m);
    ASSERT_EQ(before.at("Holiday").first & kReadOnly, kReadOnly);
    // The second round is the second move of the same folder.
    for (bridge::Pools* pools : {static_cast<bridge::Pools*>(nullptr), &shared_pools()}) {
        SCOPED_TRACE(pools ? "on the pool" : "on one thread");
        ASSERT_EQ(error_of(move_folder(m.platform(), kPictures, "D:", {}, pools)), "");
        EXPECT_EQ(tree_of(m, kMoved), before);
        EXPECT_FALSE(m.exists(kOld));
        ASSERT_EQ(error_of(restore_folder(m.platform(), kPictures, {}, pools)), "");
        EXPECT_FALSE(read_junction(m.fs(), kPictures));
        EXPECT_EQ(tree_of(m, kPictures), before);
        EXPECT_FALSE(m.exists(kPictures + ".orvik-restore"));
        EXPECT_FALSE(m.exists("D:\\OrvikMigrated"));
        EXPECT_FALSE(read_pending(m.platform()));
    }
}

// A file of the old tree in use: the move or restore is done, but says the old tree stayed
// (whole), and keeps its note; the recovery removes it once it can.
TEST(ReadOnlyFolders, AnOldTreeThatCannotGoIsReportedAndRemovedLater) {
    testing::TestMachine m;
    const Tree before = make_pictures(m);
    for (bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "move");
        const std::string& left = restore ? kMoved : kOld;
        testing::FailingFileSystem failing(m.fs());
        failing.fail_path(FsOp::Stat, left + "\\Holiday\\beach.jpg", ErrorCode::InUse);
        auto platform = m.platform_with(failing);
        std::string error = restore ? error_of(restore_folder(platform, kPictures, {}))
                                    : error_of(move_folder(platform, kPictures, "D:", {}));
        EXPECT_EQ(error.rfind("old_left:" + left + ": ", 0), 0u) << error;
        EXPECT_EQ(read_junction(m.fs(), kPictures).has_value(), !restore);
        EXPECT_EQ(tree_of(m, restore ? kPictures : kMoved), before);
        EXPECT_EQ(tree_of(m, left), before);
        EXPECT_EQ(load_migrations(m.platform()).records.size(), restore ? 0u : 1u);
        EXPECT_TRUE(read_pending(m.platform()));

        recover_interrupted_migration(m.platform());
        EXPECT_FALSE(m.exists(left));
        EXPECT_FALSE(read_pending(m.platform()));
    }
    EXPECT_FALSE(m.exists("D:\\OrvikMigrated"));
}

// What an earlier version left when it could not remove read-only folders, or anything else
// under the moved-aside name: removed when it holds nothing the folder lacks, else reported
// with the reason and nothing changed.
TEST(ReadOnlyFolders, AMovedAsideFolderLeftEarlierIsRemovedOrReported) {
    struct Case {
        const char* name;
        std::function<void(testing::TestMachine&)> leave;
        std::string expected;  // the error's start; "" for a move that goes ahead
        std::string in_use = {};
    };
    const Case cases[] = {
        {"its read-only folders, emptied",
         [](testing::TestMachine& m) {
             m.add_dir(kOld + "\\Holiday\\Day 2");
             m.set_attributes(kOld + "\\Holiday", kReadOnly);
             m.set_attributes(kOld, kReadOnly);
         },
         ""},
        {"a file the folder lacks", [](testing::TestMachine& m) { m.add_file(kOld + "\\Holiday\\mine.jpg", "mine"); },
         "old_exists:" + kOld},
        {"a file in its place", [](testing::TestMachine& m) { m.add_file(kOld, "not a folder"); }, "old_exists:" + kOld},
        {"a folder in use", [](testing::TestMachine& m) { m.add_dir(kOld + "\\Holiday"); }, "old_stuck:" + kOld + ": ",
         kOld + "\\Holiday"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestMachine m;
        const Tree before = make_pictures(m);
        c.leave(m);
        const Tree left = tree_of(m, kOld);
        testing::FailingFileSystem failing(m.fs());
        if (!c.in_use.empty())
            for (FsOp op : {FsOp::Stat, FsOp::RemoveDirectory}) failing.fail_path(op, c.in_use, ErrorCode::InUse);
        auto platform = m.platform_with(failing);
        std::string error = error_of(move_folder(platform, kPictures, "D:", {}, &shared_pools()));
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
        if (c.expected.empty()) {
            EXPECT_FALSE(m.exists(kOld));
            EXPECT_EQ(tree_of(m, kMoved), before);
            continue;
        }
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(read_junction(m.fs(), kPictures));
        EXPECT_EQ(tree_of(m, kPictures), before);
        EXPECT_EQ(tree_of(m, kOld), left);
        EXPECT_FALSE(m.exists("D:\\OrvikMigrated"));
        EXPECT_TRUE(load_migrations(m.platform()).records.empty());
    }
}

}  // namespace read_only
}  // namespace
}  // namespace orvik::mig
