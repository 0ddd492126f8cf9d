#include "host/webview2/browser_window.h"

#include <windows.h>

#include "host/webview2/shell_launch.h"
#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {
namespace {

std::wstring registered_path(HKEY root, const wchar_t* executable) {
    std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    key += executable;
    wchar_t buffer[MAX_PATH * 2] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return {};
    std::wstring path = buffer;
    // A registered path is sometimes quoted.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    return path;
}

}  // namespace

std::optional<std::wstring> find_app_browser() {
    for (const wchar_t* executable : {L"msedge.exe", L"chrome.exe"})
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            std::wstring path = registered_path(root, executable);
            if (!path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return path;
        }
    return std::nullopt;
}

std::wstring app_window_arguments(std::string_view url) {
    // The address is ours (http://127.0.0.1:PORT/...?token=HEX): no quotes or spaces in it.
    return L"--app=" + platform::win32::wide(url);
}

Status open_in_browser_window(std::string_view url) {
    if (auto browser = find_app_browser())
        if (open_as_user(*browser, app_window_arguments(url))) return {};
    if (!open_as_user(platform::win32::wide(url))) return Error::other("no browser could be started");
    return {};
}

}  // namespace orvik::host::webview2
