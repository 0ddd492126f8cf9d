#include "host/webview2/user_data.h"

#include "platform/win32/session_user_win32.h"

namespace orvik::host::webview2 {

bool signed_in_as_other_account() {
    auto session = platform::win32::session_user();
    return session && session->other_account;
}

std::optional<ShellUser> shell_user() {
    auto folder = platform::win32::session_user_local_app_data();
    if (!folder) return std::nullopt;
    return ShellUser{*folder};
}

}  // namespace orvik::host::webview2
