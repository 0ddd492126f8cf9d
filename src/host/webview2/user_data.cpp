#include "host/webview2/user_data.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {
namespace {

struct Handle {
    HANDLE h = nullptr;
    ~Handle() {
        if (h) CloseHandle(h);
    }
};

std::vector<BYTE> token_user(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

bool same_account(HANDLE a, HANDLE b) {
    auto user_a = token_user(a), user_b = token_user(b);
    if (user_a.empty() || user_b.empty()) return true;
    return EqualSid(reinterpret_cast<TOKEN_USER*>(user_a.data())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(user_b.data())->User.Sid) != FALSE;
}

}  // namespace

std::optional<ShellUser> shell_user() {
    HWND shell = GetShellWindow();
    DWORD process_id = 0;
    if (!shell || !GetWindowThreadProcessId(shell, &process_id) || process_id == 0) return std::nullopt;
    Handle process, shell_token, own_token;
    process.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process.h || !OpenProcessToken(process.h, TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &shell_token.h))
        return std::nullopt;
    PWSTR folder = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, shell_token.h, &folder)) || !folder) {
        CoTaskMemFree(folder);
        return std::nullopt;
    }
    ShellUser user;
    user.local_app_data = platform::win32::narrow(folder);
    CoTaskMemFree(folder);
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own_token.h))
        user.other_account = !same_account(shell_token.h, own_token.h);
    return user;
}

std::string web_view_data_folder(const std::string& fallback) {
    auto user = shell_user();
    if (!user || user->local_app_data.empty()) return fallback;
    return user->local_app_data + "\\OrvikCleaner\\WebView2";
}

}  // namespace orvik::host::webview2
