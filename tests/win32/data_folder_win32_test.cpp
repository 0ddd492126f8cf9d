// The start-up sweep of the data folder over the Win32 layer: the opened folder, our names only.
#include "win32_test_util.h"

#include "util/files.h"
#include "util/winpath.h"

namespace orvik::util {
namespace {

using Win32DataFolder = orvik::testing::Win32TempDir;

// Sets the file's last-write time `seconds` before now.
void age(const std::string& path, int seconds) {
    HANDLE file = CreateFileW(platform::win32::native_path(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= static_cast<ULONGLONG>(seconds) * 10'000'000ULL;
    FILETIME then{t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &then));
    CloseHandle(file);
}

TEST_F(Win32DataFolder, TheStartSweepRemovesOnlyTheProgramsOwnTemporaryFiles) {
    // APPDATA names the test's folder while it runs.
    struct AppData {
        wchar_t saved[32768];
        DWORD length = GetEnvironmentVariableW(L"APPDATA", saved, 32768);
        ~AppData() { SetEnvironmentVariableW(L"APPDATA", length > 0 && length < 32768 ? saved : nullptr); }
    } kept_appdata;
    ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", platform::win32::wide(root).c_str()));
    const std::string data = data_dir(platform);
    EXPECT_EQ(data, winpath::join(root, "OrvikCleaner"));
    const char* ours[] = {"settings.json.tmp", "winapp2.ini.tmp", "migrations.json.tmp"};
    const char* users[] = {"notes.tmp", "report.json.tmp"};
    for (const char* name : ours) ASSERT_TRUE(fs.write_file(winpath::join(data, name), "x", platform::Flush::No).ok());
    for (const char* name : users) ASSERT_TRUE(fs.write_file(winpath::join(data, name), "x", platform::Flush::No).ok());
    ASSERT_TRUE(fs.write_file(winpath::join(data, "winupdate-backup.json.tmp"), "new", platform::Flush::No).ok());
    for (const char* name : ours) age(winpath::join(data, name), 120);
    for (const char* name : users) age(winpath::join(data, name), 120);

    remove_unfinished_writes(platform);
    for (const char* name : ours) EXPECT_FALSE(platform::exists(fs, winpath::join(data, name))) << name;
    for (const char* name : users) EXPECT_TRUE(platform::exists(fs, winpath::join(data, name))) << name;
    // Written in the last minute: a second start's write, perhaps.
    EXPECT_TRUE(platform::exists(fs, winpath::join(data, "winupdate-backup.json.tmp")));
}

}  // namespace
}  // namespace orvik::util
