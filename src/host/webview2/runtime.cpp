#include "host/webview2/runtime.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "host/webview2/com_handler.h"
#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {
namespace {

// The stable channel's registration, kept by the runtime's updater in the 32-bit view.
constexpr const wchar_t* kClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring registered_folder(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kClientState, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return {};
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    return buffer;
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
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        auto install = runtime_from_registration(registered_folder(root));
        if (install && version_at_least(install->version, kMinimumRuntime) &&
            GetFileAttributesW(install->client_dll.c_str()) != INVALID_FILE_ATTRIBUTES)
            return install;
    }
    return std::nullopt;
}

HRESULT start_environment(const RuntimeInstall& runtime, const std::wstring& user_data_folder, EnvironmentReady ready) {
    // By its full path; what it imports comes from its own folder and System32 only.
    HMODULE client = LoadLibraryExW(runtime.client_dll.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!client) return HRESULT_FROM_WIN32(GetLastError());
    auto entry = reinterpret_cast<CreateEnvironmentEntry>(
        reinterpret_cast<void*>(GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!entry) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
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
