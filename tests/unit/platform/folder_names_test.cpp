#include "platform/posix/folder_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace orvik::platform::posix {
namespace {

// Listings kept between lookups must never hide a later change of the folder. Kept at once here
// (no settling time); the pauses let the file system's clock tick between changes.
TEST(FolderNames, KeptListingsFollowEveryChange) {
    std::string folder = ::testing::TempDir() + "folder-names-" + std::to_string(::getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    auto touch = [&](const char* name) { std::ofstream(folder + "/" + name) << "x"; };
    auto tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); };
    FolderNames names(0);

    touch("Old.TXT");
    touch("old.txt.bak");
    EXPECT_EQ(names.find(folder, "OLD.txt"), "Old.TXT");
    EXPECT_EQ(names.find(folder, "new.txt"), std::nullopt);
    tick();
    touch("New.TXT");
    EXPECT_EQ(names.find(folder, "new.txt"), "New.TXT");
    tick();
    std::filesystem::rename(folder + "/New.TXT", folder + "/NEW.txt");
    EXPECT_EQ(names.find(folder, "new.txt"), "NEW.txt");
    tick();
    touch("new.TXT");  // two spellings: the byte-wise smallest
    EXPECT_EQ(names.find(folder, "NEW.TXT"), "NEW.txt");
    tick();
    std::filesystem::remove(folder + "/NEW.txt");
    std::filesystem::remove(folder + "/new.TXT");
    EXPECT_EQ(names.find(folder, "new.txt"), std::nullopt);

    // Setting the modification time back changes the change time: still seen.
    struct stat before {};
    ASSERT_EQ(::stat(folder.c_str(), &before), 0);
    tick();
    touch("Late.txt");
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    EXPECT_EQ(names.find(folder, "LATE.TXT"), "Late.txt");

    EXPECT_EQ(names.find(folder + "/Old.TXT", "x"), std::nullopt);  // not a folder
    EXPECT_EQ(names.find(folder + "/none", "x"), std::nullopt);
    std::filesystem::remove_all(folder);
}


// A folder that changed just now is followed by the kernel's notices instead of being read at
// every lookup; what it gives must match the folder through every kind of change.
TEST(FolderNames, WatchedListingsFollowEveryChange) {
    namespace fs = std::filesystem;
    std::string folder = ::testing::TempDir() + "folder-names-watched-" + std::to_string(::getpid());
    fs::remove_all(folder);
    fs::create_directory(folder);
    auto touch = [&](const std::string& name) { std::ofstream(folder + "/" + name) << "x"; };
    FolderNames names(std::chrono::nanoseconds(std::chrono::milliseconds(300)).count());

    touch("Old.TXT");
    EXPECT_EQ(names.find(folder, "old.txt"), "Old.TXT");
    EXPECT_EQ(names.watched_folders(), 1u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(names.find(folder, "File" + std::to_string(i) + ".BIN"), std::nullopt);
        touch("file" + std::to_string(i) + ".bin");
        EXPECT_EQ(names.find(folder, "FILE" + std::to_string(i) + ".bin"), "file" + std::to_string(i) + ".bin");
    }
    fs::rename(folder + "/Old.TXT", folder + "/OLD.txt");
    EXPECT_EQ(names.find(folder, "old.txt"), "OLD.txt");
    touch("old.TXT");  // two spellings: the byte-wise smallest, and the other once it goes
    EXPECT_EQ(names.find(folder, "Old.txt"), "OLD.txt");
    fs::remove(folder + "/OLD.txt");
    EXPECT_EQ(names.find(folder, "Old.txt"), "old.TXT");
    fs::create_directory(folder + "/Sub");
    EXPECT_EQ(names.find(folder, "SUB"), "Sub");
    fs::remove(folder + "/Sub");
    EXPECT_EQ(names.find(folder, "SUB"), std::nullopt);
    EXPECT_EQ(names.watched_folders(), 1u);

    // Another folder put in its place is read anew.
    fs::rename(folder, folder + ".away");
    fs::create_directory(folder);
    touch("Other.txt");
    EXPECT_EQ(names.find(folder, "old.txt"), std::nullopt);
    EXPECT_EQ(names.find(folder, "OTHER.TXT"), "Other.txt");

    // Once quiet, the folder's change time guards the listing and the watch is given up.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(names.find(folder, "other.txt"), "Other.txt");
    EXPECT_EQ(names.watched_folders(), 0u);
    touch("Third.txt");
    EXPECT_EQ(names.find(folder, "third.TXT"), "Third.txt");
    fs::remove_all(folder);
    fs::remove_all(folder + ".away");
}

}  // namespace
}  // namespace orvik::platform::posix
