// One running instance on Windows: a named mutex says whether one runs, and its hidden window
// (class and title from the names) takes a second launch's hand-over as WM_COPYDATA.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/second_instance.h"

namespace orvik::host::webview2 {

class InstanceGuard {
public:
    // Becomes the running instance. None when another instance holds the mutex. The window
    // that takes hand-overs is made now, or later by open_window (a second launch waits for it).
    static std::unique_ptr<InstanceGuard> acquire(const app::InstanceNames& names, bool window_now = true);
    // Makes the hidden window, once, on the thread whose message loop is to take hand-overs.
    void open_window();
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // What to do with a hand-over; it may be set from any thread. Hand-overs arrive on the
    // thread that made the window, through its message loop, after the second launch has its
    // answer: the handler does not run inside the launch's sent message, where Windows refuses
    // calls to other processes (the desktop shell's COM objects). One that arrives before a
    // handler is set (while this instance is still opening) is kept and handed to it then.
    void on_hand_over(std::function<void(const app::HandOver&)> handler);

private:
    InstanceGuard() = default;
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HANDLE m_mutex = nullptr;
    HWND m_window = nullptr;
    std::wstring m_class;
    std::wstring m_title;
    std::mutex m_lock;
    std::function<void(const app::HandOver&)> m_handler;
    // The latest hand-over not yet given to a handler: several ask for the same thing.
    std::optional<app::HandOver> m_waiting;
};

// The second launch's side: hands `hand_over` to the running instance's window, waiting at
// most `timeout_ms` for it to appear and take it. False when none took it.
bool hand_over_to_running_instance(const app::InstanceNames& names, const app::HandOver& hand_over,
                                   DWORD timeout_ms = 10000);

// A marker for WM_COPYDATA, so that other senders' data is not taken for a hand-over.
inline constexpr ULONG_PTR kHandOverMarker = 0x4f52564b;  // "ORVK"

}  // namespace orvik::host::webview2
