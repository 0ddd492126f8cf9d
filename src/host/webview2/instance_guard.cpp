#include "host/webview2/instance_guard.h"

#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {

using platform::win32::wide;

namespace {
// Posted to the guard's own window: a hand-over taken by WM_COPYDATA is to be handled.
constexpr UINT kDeliverHandOver = WM_APP + 7;
// Posted to the guard's own window: this instance ends for the launch it answered.
constexpr UINT kLeave = WM_APP + 8;
// How long a launch waits for the instance that gave way to end.
constexpr DWORD kLeaveWaitMs = 20000;
// Only SYSTEM and the Administrators open it; nothing below high integrity writes it.
constexpr const wchar_t* kMutexSecurity = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)S:(ML;;NW;;;HI)";

// The integrity level in a label list; an object without a label counts as medium.
DWORD label_level(const ACL* sacl) {
    DWORD level = SECURITY_MANDATORY_MEDIUM_RID;
    if (!sacl) return level;
    for (DWORD i = 0; i < sacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(const_cast<ACL*>(sacl), i, &ace)) break;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
        PSID sid = &static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace)->SidStart;
        if (IsValidSid(sid) && *GetSidSubAuthorityCount(sid) > 0)
            level = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
    }
    return level;
}

// Whether the mutex was made by an elevated process: a lower one cannot give it a high label.
bool made_elevated(HANDLE mutex) {
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, &sacl,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool high = label_level(sacl) >= SECURITY_MANDATORY_HIGH_RID;
    LocalFree(descriptor);
    return high;
}

bool process_runs_elevated(DWORD process_id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process) return false;
    HANDLE token = nullptr;
    bool high = false;
    if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[sizeof(TOKEN_MANDATORY_LABEL) + SECURITY_MAX_SID_SIZE] = {};
        DWORD size = 0;
        if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
            PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
            if (IsValidSid(sid) && *GetSidSubAuthorityCount(sid) > 0)
                high = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1) >= SECURITY_MANDATORY_HIGH_RID;
        }
        CloseHandle(token);
    }
    CloseHandle(process);
    return high;
}

// The first window of the class and title that `trust` takes for a running instance's.
HWND find_running_window(const std::wstring& window_class, const std::wstring& title, const WindowTrust& trust) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, window_class.c_str(), title.c_str())))
        if (!trust || trust(window)) return window;
    return nullptr;
}

// The mutex made with kMutexSecurity, or opened when it is there (GetLastError tells which).
HANDLE create_mutex(const std::wstring& name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(kMutexSecurity, SDDL_REVISION_1, &descriptor, nullptr);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(descriptor ? &attributes : nullptr, FALSE, name.c_str());
    DWORD error = GetLastError();
    // Only a process below high integrity is refused the label: it makes it as before.
    if (!mutex && error != ERROR_ACCESS_DENIED && descriptor) {
        mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        error = GetLastError();
    }
    if (descriptor) LocalFree(descriptor);
    SetLastError(error);
    return mutex;
}
}  // namespace

bool window_runs_elevated(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process != 0 && process_runs_elevated(process);
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const app::InstanceNames& names, bool window_now,
                                                      const WindowTrust& trust) {
    std::wstring window_class = wide(names.window_class), title = wide(names.window);
    HANDLE mutex = create_mutex(wide(names.mutex));
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        // Refused (ERROR_ACCESS_DENIED) or there already: a lower process's (or an older
        // version's, which gave it no label) says nothing; then only an instance's window does.
        bool running = mutex && made_elevated(mutex);
        if (mutex) CloseHandle(mutex);
        if (running || find_running_window(window_class, title, trust)) return nullptr;
        mutex = nullptr;
    }
    std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
    guard->m_mutex = mutex;
    guard->m_trust = trust;
    guard->m_class = std::move(window_class);
    guard->m_title = std::move(title);
    if (window_now) guard->open_window();
    return guard;
}

std::unique_ptr<InstanceGuard> InstanceGuard::acquire_within(const app::InstanceNames& names, DWORD timeout_ms,
                                                             bool window_now, const WindowTrust& trust) {
    ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        if (auto guard = acquire(names, window_now, trust)) return guard;
        if (GetTickCount64() >= deadline) return nullptr;
        Sleep(50);
    }
}

void InstanceGuard::open_window() {
    if (m_window) return;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &InstanceGuard::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = m_class.c_str();
    RegisterClassExW(&window_class);
    // A hidden top-level window, so that FindWindow finds it.
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, m_class.c_str(), m_title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_window) return;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Blocked for lower processes unless allowed process-wide or for the whole system; Windows
    // lets some messages below WM_USER through whatever is set, so the sender is checked too.
    ChangeWindowMessageFilterEx(m_window, WM_COPYDATA, MSGFLT_DISALLOW, nullptr);
}

InstanceGuard::~InstanceGuard() {
    if (m_window) DestroyWindow(m_window);
    UnregisterClassW(m_class.c_str(), GetModuleHandleW(nullptr));
    if (m_mutex) CloseHandle(m_mutex);
}

void InstanceGuard::on_hand_over(std::function<void(const app::HandOver&)> handler) {
    std::optional<app::HandOver> waiting;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_handler = handler;
        if (m_handler) waiting.swap(m_waiting);
    }
    if (waiting) handler(*waiting);
}

void InstanceGuard::give_way(std::function<bool(const app::HandOver&)> when, std::function<void()> leave) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gives_way = std::move(when);
    m_leave = std::move(leave);
}

LRESULT CALLBACK InstanceGuard::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<InstanceGuard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (!self || !data || data->dwData != kHandOverMarker) return FALSE;
        // Only from a sender that names a window of an elevated process as its own. That is the
        // sender's word: what keeps lower programs out is the filter set in open_window.
        if (self->m_trust && !self->m_trust(reinterpret_cast<HWND>(wparam))) return FALSE;
        // A message that does not decode is still a second launch.
        app::HandOver hand_over =
            app::decode_hand_over(
                std::string_view(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0))
                .value_or(app::HandOver{});
        std::function<bool(const app::HandOver&)> gives_way;
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            if (self->m_leaving) return FALSE;
            gives_way = self->m_gives_way;
        }
        if (gives_way && gives_way(hand_over)) {
            {
                std::lock_guard<std::mutex> guard(self->m_lock);
                self->m_leaving = true;
                self->m_waiting.reset();
            }
            // Answered now; this instance ends once the launch has its answer.
            PostMessageW(window, kLeave, 0, 0);
            return kHandOverLeaving;
        }
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_waiting = std::move(hand_over);
        }
        // Answered now; handled once the sender has its answer.
        PostMessageW(window, kDeliverHandOver, 0, 0);
        return TRUE;
    }
    if (message == kDeliverHandOver && self) {
        std::function<void(const app::HandOver&)> handler;
        std::optional<app::HandOver> waiting;
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            handler = self->m_handler;
            if (handler && !self->m_leaving) waiting.swap(self->m_waiting);
        }
        if (waiting) handler(*waiting);
        return 0;
    }
    if (message == kLeave && self) {
        std::function<void()> leave;
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            leave = self->m_leave;
        }
        if (leave) leave();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HandOverReply hand_over_to_running_instance(const app::InstanceNames& names, const app::HandOver& hand_over,
                                            DWORD timeout_ms, const WindowTrust& trust) {
    std::wstring window_class = wide(names.window_class), title = wide(names.window);
    std::string text = app::encode_hand_over(hand_over);
    ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // The running instance may still be starting: its window comes a little after its mutex.
    HWND target = nullptr;
    while (!(target = find_running_window(window_class, title, trust))) {
        if (GetTickCount64() >= deadline) return HandOverReply::None;
        Sleep(50);
    }
    // Lets the running instance bring its window to the front.
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    AllowSetForegroundWindow(process);
    // Opened before asking, so that the id cannot name another process by the time it ends.
    HANDLE running = process != GetCurrentProcessId() ? OpenProcess(SYNCHRONIZE, FALSE, process) : nullptr;
    COPYDATASTRUCT data{kHandOverMarker, static_cast<DWORD>(text.size()), text.data()};
    ULONGLONG now = GetTickCount64();
    UINT wait = static_cast<UINT>(deadline > now ? deadline - now : 1);
    DWORD_PTR answer = 0;
    // The running instance takes the hand-over only from a window of an elevated process.
    HWND sender = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
    LRESULT sent = SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                                       reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK, wait, &answer);
    if (sender) DestroyWindow(sender);
    HandOverReply reply = HandOverReply::None;
    if (sent != 0 && answer == static_cast<DWORD_PTR>(kHandOverLeaving)) {
        // Its program file may be replaced only once it has ended.
        if (running) WaitForSingleObject(running, kLeaveWaitMs);
        reply = HandOverReply::Left;
    } else if (sent != 0 && answer == TRUE) {
        reply = HandOverReply::Taken;
    }
    if (running) CloseHandle(running);
    return reply;
}

}  // namespace orvik::host::webview2
