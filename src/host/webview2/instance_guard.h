// One running instance on Windows: a named mutex says whether one runs, and a hidden window
// (class and title from the names) takes a second launch's hand-over as WM_COPYDATA. The
// window lives on a thread of its own, so that the hand-over arrives whichever loop the
// program runs (the desktop's, or the serve host's).
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/second_instance.h"

namespace orvik::host::webview2 {

class InstanceGuard {
public:
    // Becomes the running instance. None when another instance holds the mutex.
    static std::unique_ptr<InstanceGuard> acquire(const app::InstanceNames& names);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // What to do with a hand-over; it runs on the guard's own thread.
    void on_hand_over(std::function<void(const app::HandOver&)> handler);

private:
    InstanceGuard() = default;
    void serve(const app::InstanceNames& names, std::promise<bool>& ready);
    void handed(const app::HandOver& hand_over);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HANDLE m_mutex = nullptr;
    DWORD m_thread_id = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::function<void(const app::HandOver&)> m_handler;
};

// The second launch's side: hands `hand_over` to the running instance's window, waiting at
// most `timeout_ms` for it to appear and take it. False when none took it.
bool hand_over_to_running_instance(const app::InstanceNames& names, const app::HandOver& hand_over,
                                   DWORD timeout_ms = 10000);

// A marker for WM_COPYDATA, so that other senders' data is not taken for a hand-over.
inline constexpr ULONG_PTR kHandOverMarker = 0x4f52564b;  // "ORVK"

}  // namespace orvik::host::webview2
