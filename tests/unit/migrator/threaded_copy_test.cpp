// The move, restore, check and deletion of a folder with enough files to run on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "bridge/tasks.h"
#include "migrator/folder_ops.h"
#include "migrator/move.h"
#include "migrator/records.h"
#include "support/failing_file_system.h"
#include "support/test_machine.h"

namespace orvik::mig {
namespace {

using testing::FsOp;

constexpr const char* kAlbum = "C:\\Data\\Album";
constexpr const char* kAlbumTarget = "D:\\OrvikMigrated\\C\\Data\\Album";
constexpr int kFolders = 6;
constexpr int kFilesPerFolder = 20;
constexpr size_t kFiles = kFolders * kFilesPerFolder + 1;  // and top.txt

std::string album_file(std::string_view root, int folder, int file) {
    char name[32];
    std::snprintf(name, sizeof name, "s%02d\\f%03d.bin", folder, file);
    return std::string(root) + "\\" + name;
}

std::string content_of(int folder, int file) { return "content " + std::to_string(folder * 1000 + file); }

bridge::Pools& shared_pools() {
    static bridge::Pools pools;  // starting threads per test is slow
    return pools;
}

class ThreadedMove : public ::testing::Test {
protected:
    void SetUp() override {
        for (int folder = 0; folder < kFolders; ++folder)
            for (int file = 0; file < kFilesPerFolder; ++file)
                machine.add_file(album_file(kAlbum, folder, file), content_of(folder, file));
        machine.add_file(std::string(kAlbum) + "\\top.txt", "top");
    }

    void expect_album_intact(const std::string& root) {
        for (int folder = 0; folder < kFolders; ++folder)
            for (int file = 0; file < kFilesPerFolder; ++file)
                ASSERT_EQ(machine.read(album_file(root, folder, file)), content_of(folder, file)) << root;
        EXPECT_EQ(machine.read(root + "\\top.txt"), "top") << root;
    }

    std::vector<Record> records() { return load_migrations(machine.platform()).records; }

    testing::TestMachine machine;
    bridge::Pools& pools = shared_pools();
    std::vector<double> percents;
    std::atomic<int> inside_progress{0};
    bool overlapped = false;
    // Progress comes one call at a time, though files are copied on several threads.
    CopyProgress progress = [this](double percent, std::string_view) {
        if (inside_progress.fetch_add(1) != 0) overlapped = true;
        percents.push_back(percent);
        inside_progress.fetch_sub(1);
    };
};

TEST_F(ThreadedMove, MovesAndRestoresAFolderOfManyFiles) {
    auto moved = move_folder(machine.platform(), kAlbum, "D:", progress, &pools);
    ASSERT_TRUE(moved.ok()) << moved.error().text();
    EXPECT_EQ(*moved, kAlbumTarget);
    EXPECT_EQ(read_junction(machine.fs(), kAlbum), kAlbumTarget);
    expect_album_intact(kAlbumTarget);
    expect_album_intact(kAlbum);  // through the junction
    EXPECT_FALSE(machine.exists("C:\\Data\\Album.orvik-old"));
    EXPECT_EQ(records().size(), 1u);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(percents.size(), kFiles + 1);  // one per file, then the final one
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 1.0);

    percents.clear();
    auto restored = restore_folder(machine.platform(), kAlbum, progress, &pools);
    ASSERT_TRUE(restored.ok()) << restored.error().text();
    EXPECT_FALSE(read_junction(machine.fs(), kAlbum));
    expect_album_intact(kAlbum);
    EXPECT_FALSE(machine.exists("D:\\OrvikMigrated"));
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(percents.size(), kFiles + 1);
}

TEST_F(ThreadedMove, EveryFailingStepLeavesTheFolderWhereItWas) {
    struct Case {
        const char* name;
        FsOp op;
        std::string fragment;
        std::string expected_prefix;
    };
    const std::string album = std::string(kAlbum) + "\\";
    const Case cases[] = {
        {"one file", FsOp::CopyFile, "s03\\f007", "copy_failed:" + album + "s03\\f007.bin: "},
        // f010 to f019 of every folder fail: the first in listing order is the one reported.
        {"many files", FsOp::CopyFile, "\\f01", "copy_failed:" + album + "s00\\f010.bin: "},
        {"last file", FsOp::CopyFile, "top.txt", "copy_failed:" + album + "top.txt: "},
        {"folder", FsOp::CreateDirectory, "s04", "copy_failed:D:\\OrvikMigrated\\C\\Data\\Album\\s04: "},
        {"listing", FsOp::List, "Album\\s02", "copy_failed:" + album + "s02: "},
        {"rename", FsOp::Rename, "Album", "in_use"},
        {"junction", FsOp::CreateJunction, "Album", "junction_failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FailingFileSystem failing(machine.fs());
        failing.fail_path(c.op, c.fragment);
        auto platform = machine.platform_with(failing);
        auto moved = move_folder(platform, kAlbum, "D:", progress, &pools);
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error().text().rfind(c.expected_prefix, 0), 0u) << moved.error().text();
        EXPECT_FALSE(read_junction(machine.fs(), kAlbum));
        expect_album_intact(kAlbum);
        EXPECT_FALSE(machine.exists("D:\\OrvikMigrated\\C\\Data\\Album"));
        EXPECT_FALSE(machine.exists("C:\\Data\\Album.orvik-old"));
        EXPECT_TRUE(records().empty());
    }
}

TEST_F(ThreadedMove, AFileChangedDuringTheCopyPutsEverythingBack) {
    CopyProgress touch = [&](double, std::string_view name) {
        if (name == "top.txt") machine.set_modified(std::string(kAlbum) + "\\top.txt", 42'000'000'000);
    };
    auto moved = move_folder(machine.platform(), kAlbum, "D:", touch, &pools);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().text(), "changed");
    expect_album_intact(kAlbum);
    EXPECT_FALSE(machine.exists(kAlbumTarget));
}

TEST_F(ThreadedMove, ALinkAfterManyFilesFailsTheCopy) {
    machine.add_dir("D:\\Other");
    machine.add_junction(std::string(kAlbum) + "\\s03\\zz-link", "D:\\Other");
    auto moved = move_folder(machine.platform(), kAlbum, "D:", progress, &pools);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().text(), "copy_failed:link inside folder is not supported: " + std::string(kAlbum) +
                                        "\\s03\\zz-link");
    EXPECT_FALSE(machine.exists(kAlbumTarget));
    EXPECT_TRUE(machine.exists("D:\\Other"));
    expect_album_intact(kAlbum);
}

TEST_F(ThreadedMove, CopyCheckComparesEveryFile) {
    struct Case {
        const char* name;
        std::function<void(const std::string& copy)> change;
        bool same;
    };
    const Case cases[] = {
        {"untouched", [](const std::string&) {}, true},
        {"extra file in the copy", [&](const std::string& copy) { machine.add_file(copy + "\\s01\\new.txt", "n"); }, true},
        {"time 100 ns off",
         [&](const std::string& copy) {
             std::string path = album_file(copy, 5, 19);
             auto st = machine.fs().stat(path);
             ASSERT_TRUE(st.ok());
             machine.set_modified(path, st->modified_ns + 100);
         },
         false},
        {"missing file", [&](const std::string& copy) { (void)machine.fs().remove_file(album_file(copy, 4, 11)); }, false},
        {"missing last file", [&](const std::string& copy) { (void)machine.fs().remove_file(copy + "\\top.txt"); }, false},
        {"rewritten file", [&](const std::string& copy) { machine.add_file(album_file(copy, 2, 3), "longer content"); }, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copy = "D:\\Copy" + std::to_string(row++);
        CreatedPaths created;
        uint64_t copied = 0;
        ASSERT_TRUE(copy_tree(machine.fs(), kAlbum, copy, copied, 1, {}, created, &pools).ok());
        c.change(copy);
        EXPECT_EQ(verify_copy(machine.fs(), kAlbum, copy, &pools), c.same);
        EXPECT_EQ(verify_copy(machine.fs(), kAlbum, copy), c.same);  // and on one thread
    }
    EXPECT_FALSE(verify_copy(machine.fs(), kAlbum, "D:\\Missing", &pools));
    EXPECT_FALSE(verify_copy(machine.fs(), "C:\\Missing", "D:\\Copy0", &pools));
}

TEST_F(ThreadedMove, SizesTheSameOnOneOrManyThreads) {
    machine.add_file("D:\\Outside\\big.txt", std::string(1000, 'x'));
    machine.add_junction(std::string(kAlbum) + "\\s02\\link", "D:\\Outside");
    machine.add_sparse_file(std::string(kAlbum) + "\\s04\\deep\\er\\sparse.bin", 5'000'000);
    uint64_t expected = 3 + 5'000'000;  // top.txt and the sparse file
    for (int folder = 0; folder < kFolders; ++folder)
        for (int file = 0; file < kFilesPerFolder; ++file) expected += content_of(folder, file).size();
    EXPECT_EQ(dir_size(machine.fs(), kAlbum), expected);
    EXPECT_EQ(dir_size(machine.fs(), kAlbum, &pools), expected);
    EXPECT_EQ(dir_size(machine.fs(), "C:\\Missing", &pools), 0u);
}

TEST_F(ThreadedMove, TreeRemovalTakesLinksNotWhatTheyPointTo) {
    machine.add_file("D:\\Outside\\keep.txt", "keep");
    machine.add_junction(std::string(kAlbum) + "\\s02\\link", "D:\\Outside");
    machine.add_file(std::string(kAlbum) + "\\s01\\deep\\er\\ro.txt", "r",
                     {.attributes = platform::attr::kReadOnly});
    EXPECT_TRUE(remove_tree(machine.fs(), kAlbum, &pools).ok());
    EXPECT_FALSE(machine.exists(kAlbum));
    EXPECT_TRUE(machine.exists("C:\\Data"));
    EXPECT_EQ(machine.read("D:\\Outside\\keep.txt"), "keep");
}

}  // namespace
}  // namespace orvik::mig
