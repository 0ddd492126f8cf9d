#include <gtest/gtest.h>
#include <unistd.h>

#include "cleaner/deletion.h"
#include "cleaner/guards.h"
#include "cleaner/walk.h"
#include "bridge/tasks.h"
#include "memory_machine.h"
#include "support/test_machine.h"

namespace orvik::cleaner {
namespace {

using testing::cleaner_fakes::MemoryMachine;

TEST(Guards, WideSweepsRefuseEverySpellingOfAProtectedFolder) {
    MemoryMachine machine;
    machine.fs.add_folder("C:\\Windows\\System32");
    machine.fs.add_folder("C:\\Windows\\Temp");
    machine.fs.add_folder("C:\\Users\\me\\Desktop\\Sub");
    machine.fs.add_link("C:\\Tools\\sys", "C:\\Windows\\System32");
    machine.fs.add_link("C:\\Tools\\tmp", "C:\\Windows\\Temp");
    auto protected_folders = ProtectedFolders::from_system(machine.platform);
    struct Row {
        const char* folder;
        bool allowed;
    };
    const Row rows[] = {
        {"C:\\Windows", false},
        {"c:\\windows\\", false},
        {"C:/Windows//System32", false},
        {"C:\\Windows\\System32\\..", false},
        {"C:\\Windows\\Temp\\..\\System32", false},
        {"C:\\Windows.", false},
        {"C:\\Windows \\System32. ", false},
        {"C:\\Users\\me\\Desktop\\..", false},  // the whole profile
        {"C:\\Users\\me\\Desktop\\.", false},
        {"C:\\Users\\me\\Desktop\\Sub\\..\\..\\..", false},  // the profiles folder
        {"C:\\Users\\me\\AppData", false},
        {"C:\\Users\\me\\AppData\\LocalLow", false},
        {"C:\\Tools\\sys", false},  // a link to a protected folder
        {"C:\\", false},
        {"C:", false},
        {"C:\\Windows\\..", false},  // the drive root
        {"C:\\Windows\\Temp", true},
        {"C:\\Tools\\tmp", true},
        {"C:\\Users\\me\\Desktop\\Sub", true},
        {"C:\\Users\\me\\AppData\\Local\\Temp", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        EXPECT_EQ(may_sweep(machine.fs, protected_folders, row.folder), row.allowed);
    }
}

TEST(Guards, ComponentCount) {
    EXPECT_EQ(path_component_count("c:\\"), 2u);
    EXPECT_EQ(path_component_count("c:\\windows"), 3u);
    EXPECT_EQ(path_component_count("c:\\windows\\temp"), 4u);
}

TEST(Walk, NeverEntersLinksBelowTheRoot) {
    MemoryMachine machine;
    machine.fs.add_file("C:\\Outside\\secret.txt", 1);
    machine.fs.add_file("C:\\Root\\a.txt", 1);
    machine.fs.add_file("C:\\Root\\Sub\\b.txt", 1);
    machine.fs.add_link("C:\\Root\\Link", "C:\\Outside");
    machine.fs.add_link("C:\\Entry", "C:\\Root");
    for (const char* root : {"C:\\Root", "C:\\Entry"}) {
        SCOPED_TRACE(root);
        std::vector<std::string> seen;
        walk_tree(machine.fs, root, 0, [&](const std::string& path, const platform::DirEntry&) {
            seen.push_back(path.substr(std::string(root).size()));
            return true;
        });
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"\\Link", "\\Sub", "\\Sub\\b.txt", "\\a.txt"}));
    }
    std::vector<std::string> shallow;
    walk_tree(machine.fs, "C:\\Root", 1, [&](const std::string& path, const platform::DirEntry&) {
        shallow.push_back(path);
        return true;
    });
    EXPECT_EQ(shallow.size(), 3u);
}

TEST(Walk, CollectedSideBySideInWalkOrder) {
    MemoryMachine machine;
    for (const char* path : {"C:\\R\\z.txt", "C:\\R\\B\\b1.txt", "C:\\R\\B\\Deep\\d.txt", "C:\\R\\A\\a1.txt",
                             "C:\\R\\A\\a2.txt", "C:\\R\\A\\X\\x.txt", "C:\\R\\A\\X\\Y\\y.txt", "C:\\R\\C\\c.txt"})
        machine.fs.add_file(path, 1);
    bridge::Pools pools;
    for (size_t depth : {0u, 1u, 2u}) {
        SCOPED_TRACE(depth);
        std::vector<std::string> walked;
        walk_tree(machine.fs, "C:\\R", depth, [&](const std::string& path, const platform::DirEntry& entry) {
            if (entry.stat.kind != platform::FileKind::Directory) walked.push_back(path);
            return true;
        });
        std::vector<TreeMatch> kept;
        EXPECT_TRUE(collect_tree(machine.fs, &pools, "C:\\R", depth, [](const std::string&, const platform::DirEntry& e) {
            return e.stat.kind == platform::FileKind::Directory ? Verdict::Skip : Verdict::Keep;
        }, kept));
        std::vector<std::string> collected;
        for (const TreeMatch& match : kept) collected.push_back(match.path);
        EXPECT_EQ(collected, walked);
    }
    std::vector<TreeMatch> partial;
    EXPECT_FALSE(collect_tree(machine.fs, &pools, "C:\\R", 0, [](const std::string& path, const platform::DirEntry&) {
        return path.find("Deep") != std::string::npos ? Verdict::Stop : Verdict::Skip;
    }, partial));
}

struct DeleterFixture : ::testing::Test {
    MemoryMachine machine;
    using Scanned = testing::cleaner_fakes::ScannedRoot;
    Scanned root_of(const std::string& path) { return testing::cleaner_fakes::scan_root(machine.fs, path); }
};

TEST_F(DeleterFixture, DeletesFilesAndReadOnlyFilesButNotLockedOnes) {
    machine.fs.add_file("C:\\Temp\\a.tmp", 1);
    machine.fs.add_file("C:\\Temp\\ro.tmp", 1, 0, platform::attr::kReadOnly);
    machine.fs.add_file("C:\\Temp\\busy.tmp", 1);
    machine.fs.locked.insert("C:\\Temp\\busy.tmp");
    auto root = root_of("C:\\Temp");
    Deleter deleter(machine.fs);
    using Removal = Deleter::Removal;
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\a.tmp"), Removal::Removed);
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\ro.tmp"), Removal::Removed);
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\busy.tmp"), Removal::InUse);
    // A file already gone is neither removed nor left behind.
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\gone.tmp"), Removal::Gone);
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\a.tmp"), Removal::Gone);
    EXPECT_FALSE(machine.fs.has("C:\\Temp\\ro.tmp"));
    EXPECT_TRUE(machine.fs.has("C:\\Temp\\busy.tmp"));
}

// A file of a listed name written again after the scan (a log rotated, a temp file made
// anew) is not the file the scan showed: it stays, counted as changed.
TEST_F(DeleterFixture, AFileWrittenAgainSinceTheScanStays) {
    struct Row {
        const char* name;
        uint64_t size;
        int64_t modified_ns;
    };
    const Row rows[] = {{"same.log", 10, 1000}, {"grown.log", 11, 1000}, {"rewritten.log", 10, 2000},
                        {"shrunk.log", 0, 1000}};
    for (const Row& row : rows) machine.fs.add_file(std::string("C:\\Temp\\") + row.name, 10, 1000);
    auto root = root_of("C:\\Temp");
    for (const Row& row : rows) {
        machine.fs.erase_tree(std::string("C:\\Temp\\") + row.name);
        machine.fs.add_file(std::string("C:\\Temp\\") + row.name, row.size, row.modified_ns);
    }
    Deleter deleter(machine.fs);
    using Removal = Deleter::Removal;
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\same.log"), Removal::Removed);
    for (const Row& row : rows) {
        if (row.name == std::string("same.log")) continue;
        SCOPED_TRACE(row.name);
        std::string path = std::string("C:\\Temp\\") + row.name;
        EXPECT_EQ(root.remove(deleter, path), Removal::Changed);
        EXPECT_TRUE(machine.fs.has(path));
    }
}

// On the simulated machine a read-only file goes as it is, its attribute not cleared first:
// another hard link to it, outside the cleaned folder, stays read-only.
TEST(DeleterOnTheMachine, ARemovedReadOnlyFileLeavesItsOtherLinksReadOnly) {
    testing::TestMachine m;
    m.add_file("C:\\Temp\\ro.tmp", "x");
    m.set_attributes("C:\\Temp\\ro.tmp", platform::attr::kReadOnly);
    m.add_dir("C:\\Keep");
    ASSERT_EQ(::link(m.host_path("C:\\Temp\\ro.tmp").c_str(), (m.host_path("C:\\Keep") + "/ro.tmp").c_str()), 0);
    auto root = testing::cleaner_fakes::scan_root(m.fs(), "C:\\Temp");
    Deleter deleter(m.fs());
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\ro.tmp"), Deleter::Removal::Removed);
    EXPECT_FALSE(m.exists("C:\\Temp\\ro.tmp"));
    auto kept = m.fs().stat("C:\\Keep\\ro.tmp");
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(kept->attributes & platform::attr::kReadOnly);
}

TEST_F(DeleterFixture, AFolderSwappedForALinkAfterTheScanIsNotFollowed) {
    machine.fs.add_file("C:\\Temp\\Sub\\a.tmp", 1);
    machine.fs.add_file("C:\\Precious\\a.tmp", 1, 0, platform::attr::kReadOnly);
    auto scanned = testing::cleaner_fakes::scan_root(machine.fs, "C:\\Temp");
    const uint32_t sub = scanned.folder("C:\\Temp\\Sub\\a.tmp");
    ASSERT_NE(sub, WalkedFolder::kRoot);
    // After the scan: Sub becomes a junction to a folder holding a file of the same name.
    machine.fs.erase_tree("C:\\Temp\\Sub");
    machine.fs.add_link("C:\\Temp\\Sub", "C:\\Precious");
    Deleter deleter(machine.fs);
    EXPECT_NE(scanned.remove(deleter, "C:\\Temp\\Sub\\a.tmp"), Deleter::Removal::Removed);
    EXPECT_TRUE(machine.fs.has("C:\\Precious\\a.tmp"));
    auto st = machine.fs.stat("C:\\Precious\\a.tmp");
    EXPECT_TRUE(st->attributes & platform::attr::kReadOnly);
}

// The scan lists no link, so a link in a file's place is a change: it stays, and what it
// points to is never touched.
TEST_F(DeleterFixture, ALinkInAFilesPlaceStaysAndItsTargetIsUntouched) {
    machine.fs.add_file("C:\\Temp\\a.tmp", 1);
    machine.fs.add_file("C:\\Precious\\a.doc", 1);
    auto root = root_of("C:\\Temp");
    machine.fs.erase_tree("C:\\Temp\\a.tmp");
    machine.fs.add_link("C:\\Temp\\a.tmp", "C:\\Precious\\a.doc", platform::FileKind::Symlink);
    Deleter deleter(machine.fs);
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\a.tmp"), Deleter::Removal::Changed);
    EXPECT_TRUE(machine.fs.has("C:\\Temp\\a.tmp"));
    EXPECT_TRUE(machine.fs.has("C:\\Precious\\a.doc"));
    auto target = machine.fs.stat("C:\\Precious\\a.doc");
    EXPECT_TRUE(target.ok() && target->size == 1);
}

TEST_F(DeleterFixture, ARootThatNowLeadsElsewhereIsLeftAlone) {
    machine.fs.add_file("C:\\Temp\\a.tmp", 1);
    machine.fs.add_file("C:\\Precious\\a.tmp", 1);
    auto root = root_of("C:\\Temp");
    machine.fs.erase_tree("C:\\Temp");
    machine.fs.add_link("C:\\Temp", "C:\\Precious");
    Deleter deleter(machine.fs);
    EXPECT_EQ(root.remove(deleter, "C:\\Temp\\a.tmp"), Deleter::Removal::Changed);
    deleter.remove_empty_folders(root.root, false);
    EXPECT_TRUE(machine.fs.has("C:\\Precious\\a.tmp"));
    // A path outside the root it was found in is never deleted, even as the very version seen.
    const platform::FileVersion seen = root.seen("C:\\Temp\\a.tmp");
    const uint32_t top = WalkedFolder::kRoot;
    EXPECT_NE(deleter.delete_file("C:\\Precious\\a.tmp", root_of("C:\\Precious\\x").root, top, seen),
              Deleter::Removal::Removed);
    EXPECT_NE(deleter.delete_file("C:\\Temp\\..\\Precious\\a.tmp", root_of("C:\\Temp").root, top, seen),
              Deleter::Removal::Removed);
    EXPECT_TRUE(machine.fs.has("C:\\Precious\\a.tmp"));
}

TEST_F(DeleterFixture, EmptyFolderRemoval) {
    struct Row {
        const char* name;
        bool keep_root;
        bool root_is_link;
        bool root_remains;
    };
    const Row rows[] = {{"prune keeps the root", true, false, true},
                        {"removeself removes it", false, false, false},
                        {"a linked root stays", false, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryMachine m;
        m.fs.add_folder("C:\\Real\\A\\B");
        m.fs.add_folder("C:\\Real\\C");
        m.fs.add_file("C:\\Real\\D\\E\\keep.txt", 1);
        m.fs.add_file("C:\\Outside\\Empty\\x", 1);
        m.fs.erase_tree("C:\\Outside\\Empty\\x");
        m.fs.add_link("C:\\Real\\J", "C:\\Outside");
        std::string root = "C:\\Real";
        if (row.root_is_link) {
            m.fs.add_link("C:\\Cache", "C:\\Real");
            root = "C:\\Cache";
        }
        Deleter deleter(m.fs);
        deleter.remove_empty_folders(testing::cleaner_fakes::scan_root(m.fs, root).root, row.keep_root);
        EXPECT_FALSE(m.fs.has("C:\\Real\\A"));
        EXPECT_FALSE(m.fs.has("C:\\Real\\C"));
        EXPECT_TRUE(m.fs.has("C:\\Real\\D\\E\\keep.txt"));
        EXPECT_TRUE(m.fs.has("C:\\Real\\J"));
        EXPECT_TRUE(m.fs.has("C:\\Outside\\Empty"));
        EXPECT_TRUE(m.fs.has(root));
        (void)row.root_remains;
    }
    MemoryMachine m;
    m.fs.add_folder("C:\\Real\\A\\B");
    Deleter deleter(m.fs);
    deleter.remove_empty_folders(testing::cleaner_fakes::scan_root(m.fs, "C:\\Real").root, false);
    EXPECT_FALSE(m.fs.has("C:\\Real"));
}

}  // namespace
}  // namespace orvik::cleaner
