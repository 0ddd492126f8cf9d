// The migrator's copy, verification, rename and records over the Win32 layer.
#include "win32_test_util.h"

#include "migrator/folder_ops.h"
#include "migrator/move.h"
#include "migrator/records.h"

namespace orvik::mig {
namespace {

using Win32Migrator = orvik::testing::Win32TempDir;

TEST_F(Win32Migrator, CopiesVerifiesAndRenamesATree) {
    ASSERT_TRUE(fs.create_directory(path("src")).ok());
    ASSERT_TRUE(fs.create_directory(path("src\\sub")).ok());
    ASSERT_TRUE(fs.write_file(path("src\\a.txt"), "alpha", platform::Flush::No).ok());
    ASSERT_TRUE(fs.write_file(path("src\\sub\\b.txt"), "bravo!", platform::Flush::No).ok());
    EXPECT_EQ(dir_size(fs, path("src")), 11u);
    // Folders' attributes go with the copy (Wine keeps hidden and system on a folder, not
    // read-only), and the old tree still goes whole.
    ASSERT_TRUE(fs.set_attributes(path("src"), platform::attr::kReadOnly | platform::attr::kSystem).ok());
    ASSERT_TRUE(fs.set_attributes(path("src\\sub"), platform::attr::kReadOnly | platform::attr::kHidden).ok());

    CreatedPaths created;
    uint64_t copied = 0;
    std::vector<double> percents;
    auto copy = copy_tree(fs, path("src"), path("dst\\deep"), copied, 11,
                          [&](double percent, std::string_view) { percents.push_back(percent); }, created);
    ASSERT_TRUE(copy.ok()) << copy.error().text();
    EXPECT_EQ(percents.back(), 1.0);
    EXPECT_TRUE(verify_copy(fs, path("src"), path("dst\\deep")));
    for (const char* folder : {"", "\\sub"}) {
        auto source = fs.stat(path(std::string("src") + folder));
        auto copied_folder = fs.stat(path(std::string("dst\\deep") + folder));
        ASSERT_TRUE(source.ok() && copied_folder.ok()) << folder;
        EXPECT_NE(source->attributes & (platform::attr::kHidden | platform::attr::kSystem), 0u) << folder;
        EXPECT_EQ(copied_folder->attributes, source->attributes) << folder;
    }

    ASSERT_TRUE(fs.rename(path("src"), path("src.orvik-old"), platform::Replace::No).ok());
    EXPECT_TRUE(verify_copy(fs, path("src.orvik-old"), path("dst\\deep")));
    remove_created(fs, created);
    EXPECT_FALSE(platform::exists(fs, path("dst")));
    EXPECT_TRUE(remove_tree(fs, path("src.orvik-old")).ok());
    EXPECT_FALSE(platform::exists(fs, path("src.orvik-old")));
}

TEST_F(Win32Migrator, RecordsRoundTripThroughTheDataFolder) {
    std::vector<Record> records{{"C:\\Data\\Photos", "D:\\OrvikMigrated\\C\\Data\\Photos", 1700000000000}};
    ASSERT_TRUE(save_migrations(platform, records).ok());
    auto loaded = load_migrations(platform);
    EXPECT_FALSE(loaded.damaged);
    EXPECT_EQ(loaded.records, records);
    ASSERT_TRUE(save_migrations(platform, {}).ok());
    EXPECT_TRUE(load_migrations(platform).records.empty());
}

TEST_F(Win32Migrator, MoveAndRestoreThroughAJunction) {
    if (orvik::testing::running_under_wine()) GTEST_SKIP() << "Wine implements no junctions";
    ASSERT_TRUE(fs.create_directory(path("folder")).ok());
    ASSERT_TRUE(fs.write_file(path("folder\\x.txt"), "x", platform::Flush::No).ok());
    std::string other_drive;
    for (const auto& volume : platform.volumes.list())
        if (!volume.removable && volume.mount.rfind(path("").substr(0, 2), 0) != 0) other_drive = volume.mount.substr(0, 2);
    if (other_drive.empty()) GTEST_SKIP() << "no second fixed drive";
    auto moved = move_folder(platform, path("folder"), other_drive, {});
    ASSERT_TRUE(moved.ok()) << moved.error().text();
    EXPECT_TRUE(restore_folder(platform, path("folder"), {}).ok());
}

}  // namespace
}  // namespace orvik::mig
