// The WebView2 runtime as the host finds and loads it: the registration's names and version,
// and, under Wine with a DLL that marks its loading planted where registrations point, that
// only the machine's registration of a DLL inside Program Files is ever loaded.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "host/webview2/runtime.h"
#include "host/webview2/webview2_host.h"
#include "platform/win32/win32_util.h"
#include "win32/win32_test_util.h"

namespace orvik::host::webview2 {
namespace {

using platform::win32::narrow;

TEST(Runtime, RegistrationNamesTheClientAndVersion) {
    auto install = runtime_from_registration(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91\\");
    ASSERT_TRUE(install);
    EXPECT_EQ(install->version, L"120.0.2210.91");
    EXPECT_EQ(install->client_dll, L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"
                                   L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_FALSE(runtime_from_registration(L""));
}

TEST(Runtime, OnlyARecentEnoughVersionIsTaken) {
    struct Row {
        const wchar_t* version;
        bool taken;
    } rows[] = {
        {L"120.0.2210.91", true}, {L"86.0.616.0", true},  {L"86.0.615.99", false}, {L"85.1.0.0", false},
        {L"100", true},           {L"86.0.616", true},    {L"", false},            {L"120.0.beta.1", false},
        {L"9.0.0.0", false},      {L"1000.0.0.0", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(version_at_least(row.version, kMinimumRuntime), row.taken) << std::string(row.version, row.version + wcslen(row.version));
}

TEST(Runtime, WebViewsStartWhereTheRuntimeIsInstalled) {
    auto runtime = find_runtime();
    if (!runtime)
        GTEST_SKIP() << "no WebView2 runtime is registered on this system: Wine cannot run it, so the web-view "
                        "path is exercised on Windows only (the program then falls back to the browser)";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    WebView2HostOptions options;
    options.user_data_folder = std::string(temp, temp + wcslen(temp)) + "orvik-webview2-test";
    auto opened = WebView2Host::open(options);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().text());
}


// The stable channel's registration, as the runtime's installer writes it (32-bit view).
constexpr const wchar_t* kClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kVersion = L"120.0.2210.91";

std::wstring known_folder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) folder = path;
    CoTaskMemFree(path);
    return folder;
}

void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_tree(path + L"\\" + name);
            else DeleteFileW((path + L"\\" + name).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// Registrations of the runtime in this Wine prefix's registry, each pointing at a folder that
// holds the marker DLL (tests/dll_search/planted_dll.cpp, the test's resource 1) under the
// runtime's DLL name; whatever loads it leaves "<its path>.loaded" beside it.
class RuntimeRegistration : public ::testing::Test {
protected:
    struct Place {
        std::wstring registered;  // the registration's text
        std::wstring top;         // the planted tree, removed afterwards
        std::wstring dll;         // the planted DLL
    };

    void SetUp() override {
        if (!testing::running_under_wine())
            GTEST_SKIP() << "writes the machine's registration of the runtime: under Wine only";
        if (registered(HKEY_LOCAL_MACHINE) || registered(HKEY_CURRENT_USER))
            GTEST_SKIP() << "a WebView2 runtime is registered here";
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(10));  // RT_RCDATA
        HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
        ASSERT_TRUE(loaded) << "the marker DLL is built into the test";
        marker.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, resource));
        program_files_x86 = known_folder(FOLDERID_ProgramFilesX86);
        program_files = known_folder(FOLDERID_ProgramFiles);
        local = known_folder(FOLDERID_LocalAppData);
        ASSERT_FALSE(program_files_x86.empty() || program_files.empty() || local.empty());
        ASSERT_NE(program_files_x86, program_files);
    }
    void TearDown() override {
        unregister();
        // A DLL still loaded (a failed case) could not be removed.
        for (const std::wstring& top : planted) {
            std::wstring dll = top + L"\\" + kVersion + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
            while (HMODULE module = GetModuleHandleW(dll.c_str())) FreeLibrary(module);
        }
        for (const std::wstring& top : planted) remove_tree(top);
    }

    static bool registered(HKEY root) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, kClientState, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    static void register_runtime(HKEY root, const std::wstring& folder) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, kClientState, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        LSTATUS set = RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        ASSERT_EQ(set, ERROR_SUCCESS);
    }
    static void unregister() {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) RegDeleteKeyExW(root, kClientState, KEY_WOW64_32KEY, 0);
    }

    // The marker planted as the runtime of one version in `folder`\OrvikRuntimeTest.
    Place plant(const std::wstring& folder) {
        Place place;
        place.top = folder + L"\\OrvikRuntimeTest";
        place.registered = place.top + L"\\" + kVersion;
        std::wstring dll_folder = place.registered + L"\\EBWebView\\x64";
        place.dll = dll_folder + L"\\EmbeddedBrowserWebView.dll";
        planted.push_back(place.top);
        int made = SHCreateDirectoryExW(nullptr, dll_folder.c_str(), nullptr);
        EXPECT_TRUE(made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) << made << " " << narrow(dll_folder);
        DeleteFileW((place.dll + L".loaded").c_str());
        HANDLE file = CreateFileW(place.dll.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << narrow(place.dll);
        DWORD written = 0;
        WriteFile(file, marker.data(), static_cast<DWORD>(marker.size()), &written, nullptr);
        CloseHandle(file);
        return place;
    }
    // A folder beside Program Files (x86) whose name only begins like it: any user may make
    // folders at a drive's root. Removed afterwards.
    std::wstring lookalike_folder() {
        std::wstring folder = program_files_x86 + L" Evil";
        planted.push_back(folder);
        return folder;
    }
    static bool was_loaded(const Place& place) {
        return GetFileAttributesW((place.dll + L".loaded").c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Finds the runtime and, when found, starts it as the host does: the marker has no
    // environment entry, so a load ends in ERROR_PROC_NOT_FOUND and a refusal before.
    static std::optional<RuntimeInstall> find_and_start() {
        auto install = find_runtime();
        if (install) {
            HRESULT started = start_environment(*install, L"C:\\unused", [](HRESULT, ICoreWebView2Environment*) {
                ADD_FAILURE() << "the marker has no environment";
            });
            EXPECT_EQ(started, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
        }
        return install;
    }

    std::string marker;
    std::wstring program_files_x86, program_files, local;
    std::vector<std::wstring> planted;
};

TEST_F(RuntimeRegistration, OnlyTheMachinesRegistrationOfProgramFilesIsLoaded) {
    Place users = plant(local);
    Place x86 = plant(program_files_x86);
    Place x64 = plant(program_files);
    // A look-alike of Program Files, and a way out of Program Files by "..".
    Place lookalike = plant(lookalike_folder());
    Place up{program_files_x86 + L"\\..\\" + users.registered.substr(3), {}, users.dll};
    struct Row {
        const char* what;
        const Place* user;
        const Place* machine;
        const Place* loads;
    } rows[] = {
        {"the user's registration of the user's folder", &users, nullptr, nullptr},
        {"the user's registration of Program Files (x86)", &x86, nullptr, nullptr},
        {"the user's registration beside the machine's", &users, &x64, &x64},
        {"the machine's registration of the user's folder", nullptr, &users, nullptr},
        {"the machine's registration of a look-alike folder", nullptr, &lookalike, nullptr},
        {"the machine's registration out of Program Files by ..", nullptr, &up, nullptr},
        {"the machine's registration of Program Files (x86)", nullptr, &x86, &x86},
        {"the machine's registration of Program Files", nullptr, &x64, &x64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        unregister();
        if (row.user) register_runtime(HKEY_CURRENT_USER, row.user->registered);
        if (row.machine) register_runtime(HKEY_LOCAL_MACHINE, row.machine->registered);
        auto install = find_and_start();
        EXPECT_EQ(install.has_value(), row.loads != nullptr);
        for (const Place* place : {&users, &x86, &x64, &lookalike}) {
            EXPECT_EQ(was_loaded(*place), place == row.loads) << narrow(place->dll);
            DeleteFileW((place->dll + L".loaded").c_str());
        }
        if (install && row.loads) {
            EXPECT_EQ(CompareStringOrdinal(install->client_dll.c_str(), -1, row.loads->dll.c_str(), -1, TRUE),
                      CSTR_EQUAL)
                << narrow(install->client_dll);
            EXPECT_EQ(install->version, kVersion);
        }
    }
}

// Started directly with a DLL outside Program Files (as a registration read elsewhere would
// name it), the runtime is refused before anything loads.
TEST_F(RuntimeRegistration, ADllOutsideProgramFilesIsNeverLoaded) {
    Place users = plant(local);
    Place lookalike = plant(lookalike_folder());
    for (const Place* place : {&users, &lookalike}) {
        SCOPED_TRACE(narrow(place->dll));
        HRESULT started = start_environment(RuntimeInstall{place->dll, kVersion}, L"C:\\unused",
                                            [](HRESULT, ICoreWebView2Environment*) {});
        EXPECT_TRUE(FAILED(started));
        EXPECT_NE(started, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)) << "refused before it loads";
        EXPECT_FALSE(was_loaded(*place));
    }
}

}  // namespace
}  // namespace orvik::host::webview2
