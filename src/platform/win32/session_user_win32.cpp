#include "platform/win32/session_user_win32.h"

#include "platform/win32/win32_util.h"

#include <sddl.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <vector>

namespace orvik::platform::win32 {
namespace {

// Enables a privilege for the calling thread alone (on a copy of the process token that the
// thread impersonates), and drops it again when it goes out of scope.
class ThreadPrivilege {
public:
    explicit ThreadPrivilege(const wchar_t* name) {
        if (!ImpersonateSelf(SecurityImpersonation)) return;
        m_impersonating = true;
        HANDLE raw = nullptr;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, &raw)) return;
        UniqueHandle token(raw);
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
            AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    }
    ~ThreadPrivilege() {
        if (m_impersonating) RevertToSelf();
    }
    ThreadPrivilege(const ThreadPrivilege&) = delete;
    ThreadPrivilege& operator=(const ThreadPrivilege&) = delete;

private:
    bool m_impersonating = false;
};

std::optional<std::wstring> session_text(WTS_INFO_CLASS what) {
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &buffer, &bytes) ||
        !buffer)
        return std::nullopt;
    std::wstring text(buffer);
    WTSFreeMemory(buffer);
    return text;
}

// DOMAIN\name of the token's user; none when it cannot be read.
std::optional<std::wstring> token_account(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    wchar_t name[256], domain[256];
    DWORD name_size = 256, domain_size = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) return std::nullopt;
    std::wstring account(domain, domain_size);
    if (!account.empty()) account += L"\\";
    return account + std::wstring(name, name_size);
}

std::optional<std::wstring> own_account() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
    UniqueHandle token(raw);
    return token_account(token.get());
}

bool same_account(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::optional<std::wstring> session_account() {
    auto name = session_text(WTSUserName);
    if (!name || name->empty()) return std::nullopt;
    auto domain = session_text(WTSDomainName);
    return domain && !domain->empty() ? *domain + L"\\" + *name : *name;
}

// The token of the desktop shell's process when that process belongs to this session and to
// the session's user; none while there is no such shell (a start at sign-in before Explorer, or
// Wine without one), or when the shell is another account's (started by hand under "run as").
UniqueHandle session_shell_token() {
    HWND shell = GetShellWindow();
    DWORD process_id = 0;
    if (!shell || !GetWindowThreadProcessId(shell, &process_id) || process_id == 0) return {};
    DWORD shell_session = 0, own_session = 0;
    if (!ProcessIdToSessionId(process_id, &shell_session) ||
        !ProcessIdToSessionId(GetCurrentProcessId(), &own_session) || shell_session != own_session)
        return {};
    UniqueHandle token;
    {
        // Another account's process token opens only with the debug privilege enabled.
        ThreadPrivilege debug(L"SeDebugPrivilege");
        UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
        HANDLE raw = nullptr;
        if (!process.valid() ||
            !OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &raw))
            return {};
        token.reset(raw);
    }
    auto shell_account = token_account(token.get());
    auto account = session_account();
    if (!shell_account || (account && !same_account(*shell_account, *account))) return {};
    return token;
}

// Whether the token's user belongs to Administrators: enabled in a full token, or kept for deny
// only in the limited token UAC gives an administrator at sign-in (its linked token is the full
// one, which a task with the highest run level starts with).
std::optional<bool> token_of_administrator(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return std::nullopt;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return std::nullopt;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    bool member = false;
    for (DWORD i = 0; i < groups->GroupCount && !member; ++i)
        member = EqualSid(groups->Groups[i].Sid, admins) &&
                 (groups->Groups[i].Attributes & (SE_GROUP_ENABLED | SE_GROUP_USE_FOR_DENY_ONLY)) != 0;
    FreeSid(admins);
    return member;
}

// The account's SID as text; "" when the name cannot be looked up.
std::string account_sid(const std::wstring& account) {
    DWORD sid_size = 0, domain_size = 0;
    SID_NAME_USE use;
    LookupAccountNameW(nullptr, account.c_str(), nullptr, &sid_size, nullptr, &domain_size, &use);
    if (sid_size == 0) return {};
    std::vector<BYTE> sid(sid_size);
    std::wstring domain(domain_size, L'\0');
    if (!LookupAccountNameW(nullptr, account.c_str(), sid.data(), &sid_size, domain.data(), &domain_size, &use))
        return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text) || !text) return {};
    std::string out = narrow(text);
    LocalFree(text);
    return out;
}

}  // namespace

std::optional<SessionUser> session_user() {
    auto account = session_account();
    if (!account) return std::nullopt;
    SessionUser user;
    user.account = narrow(*account);
    user.sid = account_sid(*account);
    auto own = own_account();
    user.other_account = own && !same_account(*own, *account);
    if (user.other_account) {
        if (UniqueHandle token = session_shell_token(); token.valid())
            user.administrator = token_of_administrator(token.get());
    }
    return user;
}

std::optional<std::string> session_user_local_app_data() {
    UniqueHandle token = session_shell_token();
    if (!token.valid()) return std::nullopt;
    PWSTR folder = nullptr;
    std::optional<std::string> path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, token.get(), &folder)) && folder)
        path = narrow(folder);
    CoTaskMemFree(folder);
    return path;
}

}  // namespace orvik::platform::win32
