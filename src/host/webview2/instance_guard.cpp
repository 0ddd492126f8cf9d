#include "host/webview2/instance_guard.h"

#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {

using platform::win32::wide;

namespace {
// Posted to the guard's own window: a hand-over taken by WM_COPYDATA is to be handled.
constexpr UINT kDeliverHandOver = WM_APP + 7;
}  // namespace

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const app::InstanceNames& names, bool window_now) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(names.mutex).c_str());
    if (!mutex) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
    guard->m_mutex = mutex;
    guard->m_class = wide(names.window_class);
    guard->m_title = wide(names.window);
    if (window_now) guard->open_window();
    return guard;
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
    if (m_window) SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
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

LRESULT CALLBACK InstanceGuard::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<InstanceGuard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (!self || !data || data->dwData != kHandOverMarker) return FALSE;
        auto hand_over = app::decode_hand_over(
            std::string_view(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0));
        {
            // A message that does not decode is still a second launch.
            std::lock_guard<std::mutex> guard(self->m_lock);
            self->m_waiting = hand_over.value_or(app::HandOver{});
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
            if (handler) waiting.swap(self->m_waiting);
        }
        if (waiting) handler(*waiting);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool hand_over_to_running_instance(const app::InstanceNames& names, const app::HandOver& hand_over,
                                   DWORD timeout_ms) {
    std::wstring window_class = wide(names.window_class), title = wide(names.window);
    std::string text = app::encode_hand_over(hand_over);
    ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // The running instance may still be starting: its window comes a little after its mutex.
    HWND target = nullptr;
    while (!(target = FindWindowW(window_class.c_str(), title.c_str()))) {
        if (GetTickCount64() >= deadline) return false;
        Sleep(50);
    }
    // Lets the running instance bring its window to the front.
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    AllowSetForegroundWindow(process);
    COPYDATASTRUCT data{kHandOverMarker, static_cast<DWORD>(text.size()), text.data()};
    ULONGLONG now = GetTickCount64();
    UINT wait = static_cast<UINT>(deadline > now ? deadline - now : 1);
    DWORD_PTR answer = 0;
    LRESULT sent = SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                       SMTO_ABORTIFHUNG | SMTO_BLOCK, wait, &answer);
    return sent != 0 && answer == TRUE;
}

}  // namespace orvik::host::webview2
