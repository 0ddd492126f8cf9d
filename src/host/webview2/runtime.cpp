#include "host/webview2/runtime.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "host/webview2/com_handler.h"
#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {

using platform::win32::final_handle_path;
using platform::win32::strip_verbatim;
using platform::win32::UniqueHandle;

namespace {

// The stable channel's registration, kept by the runtime's updater in the 32-bit view.
constexpr const wchar_t* kClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// A text value of a key of HKEY_LOCAL_MACHINE in the given registry view; none when missing,
// of another type, or one to be expanded from the environment (which the user's programs set).
std::wstring machine_value(const wchar_t* subkey, const wchar_t* name, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return {};
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    std::wstring value = buffer;
    if (value.find(L'%') != std::wstring::npos) return {};
    return value;
}

// %ProgramFiles% and %ProgramFiles(x86)%, folders only administrators write to, by their final
// names: as the machine's registration names them (also written by administrators only), not
// as the environment does (the user's programs set it).
std::vector<std::wstring> program_files_folders() {
    std::vector<std::wstring> folders;
    for (const wchar_t* name : {L"ProgramFilesDir", L"ProgramFilesDir (x86)"}) {
        std::wstring folder =
            machine_value(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", name, KEY_WOW64_64KEY);
        if (folder.empty()) continue;
        UniqueHandle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!handle.valid()) continue;
        auto final = final_handle_path(handle.get());
        if (final.ok()) folders.push_back(std::move(*final));
    }
    return folders;
}

// Whether `path` lies inside `folder` (both final names): compared name by name, so that
// "C:\Program Files Evil" is not inside "C:\Program Files".
bool inside(const std::wstring& path, const std::wstring& folder) {
    if (folder.empty() || path.size() <= folder.size() + 1 || path[folder.size()] != L'\\') return false;
    return CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// The runtime's DLL, open, and its final name. The file itself is opened, not what a link at
// its name leads to, and it is taken only where it really lies inside a Program Files folder:
// the program runs elevated, and a DLL from a folder the user's programs can write would run
// their code with administrator rights. `share`: what others may do while the handle is held.
struct TrustedFile {
    UniqueHandle handle;
    std::wstring path;
};

std::optional<TrustedFile> open_trusted(const std::wstring& path, DWORD share) {
    TrustedFile file{UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr)),
                     {}};
    if (!file.handle.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return std::nullopt;
    auto final = final_handle_path(file.handle.get());
    if (!final.ok()) return std::nullopt;
    for (const std::wstring& folder : program_files_folders())
        if (inside(*final, folder)) {
            file.path = strip_verbatim(*final);
            return file;
        }
    return std::nullopt;
}

}  // namespace

std::optional<RuntimeInstall> runtime_from_registration(const std::wstring& folder) {
    std::wstring base = folder;
    while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    if (base.empty()) return std::nullopt;
    size_t separator = base.find_last_of(L"\\/");
    std::wstring version = separator == std::wstring::npos ? base : base.substr(separator + 1);
    return RuntimeInstall{base + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", version};
}

namespace {

std::optional<std::vector<unsigned long>> version_parts(const std::wstring& version) {
    std::vector<unsigned long> parts;
    size_t at = 0;
    while (at <= version.size()) {
        size_t dot = version.find(L'.', at);
        std::wstring part = version.substr(at, dot == std::wstring::npos ? std::wstring::npos : dot - at);
        if (part.empty() || part.size() > 9 || part.find_first_not_of(L"0123456789") != std::wstring::npos)
            return std::nullopt;
        parts.push_back(std::wcstoul(part.c_str(), nullptr, 10));
        if (dot == std::wstring::npos) break;
        at = dot + 1;
    }
    return parts;
}

}  // namespace

bool version_at_least(const std::wstring& version, const std::wstring& minimum) {
    auto have = version_parts(version), need = version_parts(minimum);
    if (!have || !need) return false;
    have->resize(std::max(have->size(), need->size()), 0);
    need->resize(have->size(), 0);
    return *have >= *need;
}

std::optional<RuntimeInstall> find_runtime() {
    // The machine's registration only: the user's own (HKEY_CURRENT_USER) is written by every
    // program of the user, and its DLL would run with this program's administrator rights.
    auto install = runtime_from_registration(machine_value(kClientState, L"EBWebView", KEY_WOW64_32KEY));
    if (!install || !version_at_least(install->version, kMinimumRuntime)) return std::nullopt;
    auto file = open_trusted(install->client_dll, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!file) return std::nullopt;
    install->client_dll = file->path;
    return install;
}

HRESULT start_environment(const RuntimeInstall& runtime, const std::wstring& user_data_folder, EnvironmentReady ready) {
    // Checked again and held while it loads, nobody writing, renaming or deleting it, so that
    // what loads is the file checked; by its final name, so that what it imports comes from
    // its own folder (and System32) only.
    auto file = open_trusted(runtime.client_dll, FILE_SHARE_READ);
    if (!file) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    HMODULE client =
        LoadLibraryExW(file->path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    DWORD error = GetLastError();
    file.reset();
    if (!client) return HRESULT_FROM_WIN32(error);
    auto entry = reinterpret_cast<CreateEnvironmentEntry>(
        reinterpret_cast<void*>(GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!entry) {
        FreeLibrary(client);
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    auto* handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                 ICoreWebView2Environment*>(
        kIidEnvironmentCompleted, [ready = std::move(ready)](HRESULT result, ICoreWebView2Environment* environment) {
            // Asked for by its id rather than trusted to be the interface declared here.
            ICoreWebView2Environment* checked = nullptr;
            if (SUCCEEDED(result) && environment &&
                FAILED(result = environment->QueryInterface(kIidEnvironment, reinterpret_cast<void**>(&checked))))
                checked = nullptr;
            if (SUCCEEDED(result) && !checked) result = E_NOINTERFACE;
            ready(result, checked);
            if (checked) checked->Release();
            return S_OK;
        });
    HRESULT result = entry(true, kInstalledRuntime, user_data_folder.c_str(), nullptr, handler);
    handler->Release();
    return result;
}

}  // namespace orvik::host::webview2
