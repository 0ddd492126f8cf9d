#include "host/webview2/runtime.h"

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

std::optional<RuntimeInstall> find_runtime() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        auto install = runtime_from_registration(registered_folder(root));
        if (install && GetFileAttributesW(install->client_dll.c_str()) != INVALID_FILE_ATTRIBUTES) return install;
    }
    return std::nullopt;
}

Status start_environment(const RuntimeInstall& runtime, const std::wstring& user_data_folder, EnvironmentReady ready) {
    HMODULE client = LoadLibraryExW(runtime.client_dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!client) return Error::other("the WebView2 runtime could not be loaded");
    auto entry = reinterpret_cast<CreateEnvironmentEntry>(
        reinterpret_cast<void*>(GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!entry) return Error::other("the WebView2 runtime has no environment entry");
    auto* handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                 ICoreWebView2Environment*>(
        kIidEnvironmentCompleted, [ready = std::move(ready)](HRESULT result, ICoreWebView2Environment* environment) {
            ready(result, environment);
            return S_OK;
        });
    HRESULT result = entry(true, kInstalledRuntime, user_data_folder.c_str(), nullptr, handler);
    handler->Release();
    if (FAILED(result)) return Error::other("the WebView2 runtime did not start (error " + std::to_string(result) + ")");
    return {};
}

}  // namespace orvik::host::webview2
