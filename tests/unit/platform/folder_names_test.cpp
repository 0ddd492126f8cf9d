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

}  // namespace
}  // namespace orvik::platform::posix
