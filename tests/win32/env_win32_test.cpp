#include "win32_test_util.h"

#include <psapi.h>
#include <sddl.h>

#include "util/text.h"
#include "util/winpath.h"

namespace orvik::platform {
namespace {

class Win32Env : public ::testing::Test {
protected:
    std::unique_ptr<PlatformServices> services = make_platform();
    Env& env = services->platform().env;
};

TEST_F(Win32Env, VariablesDistinguishUnsetFromEmpty) {
    SetEnvironmentVariableW(L"ORVIK_TEST_EMPTY", L"");
    SetEnvironmentVariableW(L"ORVIK_TEST_TEXT", L"caf\u00E9");
    SetEnvironmentVariableW(L"ORVIK_TEST_UNSET", nullptr);
    EXPECT_EQ(env.get("ORVIK_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(env.get("ORVIK_TEST_TEXT"), std::optional<std::string>("caf\xC3\xA9"));
    EXPECT_EQ(env.get("ORVIK_TEST_UNSET"), std::nullopt);
    std::wstring long_value(5000, L'x');
    SetEnvironmentVariableW(L"ORVIK_TEST_LONG", long_value.c_str());
    EXPECT_EQ(env.get("ORVIK_TEST_LONG"), std::optional<std::string>(std::string(5000, 'x')));
}

TEST_F(Win32Env, KnownFoldersAreAbsolutePaths) {
    for (KnownFolder folder : {KnownFolder::Profile, KnownFolder::RoamingAppData, KnownFolder::LocalAppData,
                               KnownFolder::Desktop, KnownFolder::Documents, KnownFolder::ProgramFiles,
                               KnownFolder::ProgramFilesX86, KnownFolder::Windows, KnownFolder::System,
                               KnownFolder::StartMenu, KnownFolder::Startup, KnownFolder::ProgramData}) {
        SCOPED_TRACE(std::string(known_folder_name(folder)));
        auto path = env.known_folder(folder);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(winpath::is_absolute(*path)) << *path;
    }
    auto system = env.known_folder(KnownFolder::System);
    auto windows = env.known_folder(KnownFolder::Windows);
    ASSERT_TRUE(system && windows);
    EXPECT_TRUE(winpath::is_within_ignore_case(*system, *windows));
}

TEST_F(Win32Env, MachineAndProcessFacts) {
    std::string temp = env.temp_dir();
    EXPECT_TRUE(winpath::is_absolute(temp)) << temp;
    EXPECT_NE(temp.back(), '\\');
    EXPECT_TRUE(text::iends_with_ascii(env.exe_path(), ".exe")) << env.exe_path();
    EXPECT_FALSE(env.computer_name().empty());
    EXPECT_FALSE(env.user_name().empty());
    EXPECT_NE(env.user_ui_language(), 0);
}

// tools/wine-run's prefix: no drive but C: (Wine's Z: would lead to the whole machine), and
// the user folders and this program are on it.
TEST_F(Win32Env, UnderWineOnlyThePrefixDriveIsReachable) {
    if (!testing::running_under_wine()) GTEST_SKIP() << "a fact of the test prefix under Wine";
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);
    EXPECT_TRUE(text::istarts_with_ascii(env.exe_path(), "C:\\orvik-build\\")) << env.exe_path();
    for (KnownFolder folder : {KnownFolder::Desktop, KnownFolder::Documents, KnownFolder::Downloads,
                               KnownFolder::Music, KnownFolder::Pictures, KnownFolder::Videos}) {
        SCOPED_TRACE(std::string(known_folder_name(folder)));
        auto path = env.known_folder(folder);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(text::istarts_with_ascii(*path, "C:\\users\\")) << *path;
    }
}

// The program's own file is held from the start: read through that handle it is the running
// file, and while it is held nobody renames or deletes the file under the program.
TEST_F(Win32Env, OwnImageIsTheRunningFileHeldAgainstRenameAndDelete) {
    auto image = env.open_own_image();
    ASSERT_TRUE(image.ok()) << image.error().text();
    std::string held;
    std::string chunk(1 << 16, '\0');
    for (;;) {
        auto got = (*image)->read(chunk.data(), chunk.size());
        ASSERT_TRUE(got.ok());
        if (*got == 0) break;
        held.append(chunk, 0, *got);
    }
    auto on_disk = services->platform().fs.read_file(env.exe_path());
    ASSERT_TRUE(on_disk.ok());
    EXPECT_TRUE(held == *on_disk) << held.size() << " bytes held, " << on_disk->size() << " on disk";
    std::wstring exe = win32::wide(env.exe_path());
    std::wstring moved = exe + L".moved";
    bool renamed = MoveFileW(exe.c_str(), moved.c_str()) != FALSE;
    if (renamed) MoveFileW(moved.c_str(), exe.c_str());
    EXPECT_FALSE(renamed);
    EXPECT_FALSE(DeleteFileW(exe.c_str()));
}

// The held file is taken as the program's own only when the system named the image and that
// name leads to it: with no name, or one that cannot be told, it is refused.
TEST_F(Win32Env, OwnFileIsTakenOnlyWhenTheImageNameLeadsToIt) {
    std::wstring exe = win32::wide(env.exe_path());
    win32::UniqueHandle held(CreateFileW(exe.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    std::wstring mapped(1024, L'\0');
    DWORD length = K32GetMappedFileNameW(GetCurrentProcess(), GetModuleHandleW(nullptr), mapped.data(),
                                         static_cast<DWORD>(mapped.size()));
    ASSERT_GT(length, 0u);
    mapped.resize(length);
    std::wstring system_dll = win32::wide(env.known_folder(KnownFolder::System).value_or("")) + L"\\kernel32.dll";
    struct Row {
        std::optional<std::wstring> name;
        bool taken;
    } rows[] = {
        {mapped, true},                            // the system's own name for the image
        {L"\\??\\" + exe, true},                   // the form Wine gives
        {std::nullopt, false},                     // the system gave no name
        {std::wstring(), false},
        {exe, false},                              // not an NT name
        {L"\\??\\" + system_dll, false},           // another file
        {L"\\??\\" + exe + L".gone", false},       // nothing there
        {L"\\Device\\NoSuchVolume\\x.exe", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(win32::is_mapped_file(held.get(), row.name), row.taken) << win32::narrow(row.name.value_or(L"(none)"));
}

// Run by the signed-in user itself: the session's user is this process's.
TEST_F(Win32Env, SessionUserIsThisProcessUser) {
    auto session = env.session_user();
    ASSERT_TRUE(session.has_value());
    EXPECT_TRUE(text::iends_with_ascii(session->account, env.user_name())) << session->account;
    EXPECT_FALSE(session->other_account) << session->account;
    // The SID the per-user task is named with: the process token's own user.
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[512];
    DWORD size = 0;
    BOOL got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    CloseHandle(token);
    ASSERT_TRUE(got);
    LPWSTR own = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &own));
    EXPECT_EQ(session->sid, win32::narrow(own));
    LocalFree(own);
    EXPECT_EQ(session->administrator, std::nullopt);  // asked only of another account
}

TEST_F(Win32Env, IndirectStrings) {
    EXPECT_EQ(env.resolve_indirect_string(""), "");
    EXPECT_EQ(env.resolve_indirect_string("Plain text @ with at"), "Plain text @ with at");
    EXPECT_EQ(env.resolve_indirect_string("@C:\\no\\such\\module.dll,-1"), "");
}

}  // namespace
}  // namespace orvik::platform
