#include "host/webview2/instance_guard.h"

#include <objbase.h>

#include "platform/win32/win32_util.h"

namespace orvik::host::webview2 {

using platform::win32::wide;

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const app::InstanceNames& names) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(names.mutex).c_str());
    if (!mutex) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    std::unique_ptr<InstanceGuard> guard(new InstanceGuard());
    guard->m_mutex = mutex;
    std::promise<bool> ready;
    auto window_made = ready.get_future();
    guard->m_thread = std::thread([self = guard.get(), names, &ready] { self->serve(names, ready); });
    // Without its window the guard still holds the mutex: a second launch then just ends.
    window_made.wait();
    return guard;
}

void InstanceGuard::serve(const app::InstanceNames& names, std::promise<bool>& ready) {
    m_thread_id = GetCurrentThreadId();
    // The handler may open a browser through the shell, which wants COM on its thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring window_class = wide(names.window_class);
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = &InstanceGuard::window_proc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = window_class.c_str();
    RegisterClassExW(&c);
    // A hidden top-level window, so that FindWindow finds it.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class.c_str(), wide(names.window).c_str(), WS_POPUP, 0,
                                  0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ready.set_value(window != nullptr);
    MSG message;
    while (window && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    if (window) DestroyWindow(window);
    UnregisterClassW(window_class.c_str(), GetModuleHandleW(nullptr));
    CoUninitialize();
}

InstanceGuard::~InstanceGuard() {
    PostThreadMessageW(m_thread_id, WM_QUIT, 0, 0);
    if (m_thread.joinable()) m_thread.join();
    if (m_mutex) CloseHandle(m_mutex);
}

void InstanceGuard::on_hand_over(std::function<void(const app::HandOver&)> handler) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_handler = std::move(handler);
}

void InstanceGuard::handed(const app::HandOver& hand_over) {
    std::function<void(const app::HandOver&)> handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        handler = m_handler;
    }
    if (handler) handler(hand_over);
}

LRESULT CALLBACK InstanceGuard::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        auto* self = reinterpret_cast<InstanceGuard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (!self || !data || data->dwData != kHandOverMarker) return FALSE;
        auto hand_over = app::decode_hand_over(
            std::string_view(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0));
        // A message that does not decode is still a second launch.
        self->handed(hand_over.value_or(app::HandOver{}));
        return TRUE;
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
