// One running instance on Windows: a named mutex says whether one runs, and its hidden window
// (class and title from the names) takes a second launch's hand-over as WM_COPYDATA.
//
// The program runs elevated, the user's other programs at medium integrity; any of them may make
// a mutex or a window of these names first. The mutex is made so that only an elevated process
// can open it, and one that a lower process made is not taken for a running instance; a window is
// handed over to only when its process runs elevated (at high integrity or above). A hand-over is
// taken only from a sender that names, as WM_COPYDATA's wParam, a window of an elevated process;
// the guard's window also refuses WM_COPYDATA from lower processes explicitly (UIPI), rather than
// rest on Windows' default for messages below WM_USER, which its pages describe unevenly.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/second_instance.h"

namespace orvik::host::webview2 {

// Whether a window of the guard's class and title belongs to a running instance.
using WindowTrust = std::function<bool(HWND)>;
// The check in use: whether the window's process runs at high integrity or above.
bool window_runs_elevated(HWND window);

class InstanceGuard {
public:
    // Becomes the running instance. None when another instance runs: the mutex is there, made by
    // an elevated process, or (when a lower process or an older version made it) a window of an
    // instance is. The window that takes hand-overs is made now, or later by open_window (a
    // second launch waits for it). `trust` also decides whose hand-overs are taken: the sender's
    // window must pass it.
    static std::unique_ptr<InstanceGuard> acquire(const app::InstanceNames& names, bool window_now = true,
                                                  const WindowTrust& trust = window_runs_elevated);
    // acquire, tried again until `timeout_ms` have passed: for a launch whose running instance is
    // ending for it.
    static std::unique_ptr<InstanceGuard> acquire_within(const app::InstanceNames& names, DWORD timeout_ms,
                                                         bool window_now = true,
                                                         const WindowTrust& trust = window_runs_elevated);
    // Makes the hidden window, once, on the thread whose message loop is to take hand-overs.
    void open_window();
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Whether this guard holds the mutex; not when a lower process holds its name.
    bool holds_mutex() const { return m_mutex != nullptr; }

    // What to do with a hand-over; it may be set from any thread. Hand-overs arrive on the
    // thread that made the window, through its message loop, after the second launch has its
    // answer: the handler does not run inside the launch's sent message, where Windows refuses
    // calls to other processes (the desktop shell's COM objects). One that arrives before a
    // handler is set (while this instance is still opening) is kept and handed to it then.
    void on_hand_over(std::function<void(const app::HandOver&)> handler);

    // Whether this instance ends for a launch, asked inside the launch's sent message (quick, no
    // calls to other processes; app::gives_way_to), and how it ends (on the window's loop, after
    // the launch has its answer). Launches that come after are not taken.
    void give_way(std::function<bool(const app::HandOver&)> when, std::function<void()> leave);

private:
    InstanceGuard() = default;
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HANDLE m_mutex = nullptr;
    HWND m_window = nullptr;
    WindowTrust m_trust;
    std::wstring m_class;
    std::wstring m_title;
    std::mutex m_lock;
    std::function<void(const app::HandOver&)> m_handler;
    // The latest hand-over not yet given to a handler: several ask for the same thing.
    std::optional<app::HandOver> m_waiting;
    std::function<bool(const app::HandOver&)> m_gives_way;
    std::function<void()> m_leave;
    bool m_leaving = false;
};

enum class HandOverReply {
    None,   // no running instance took it
    Taken,  // the running instance comes forward
    Left,   // the running instance ended for this launch, which goes on in its place
};

// The second launch's side: hands `hand_over` to the running instance's window, waiting at most
// `timeout_ms` for one to appear and take it; windows `trust` refuses are passed by. When the
// running instance gives way, waits (a bounded time) for its process to end. Sends as a hidden
// window of its own, which the running instance checks.
HandOverReply hand_over_to_running_instance(const app::InstanceNames& names, const app::HandOver& hand_over,
                                            DWORD timeout_ms = 10000,
                                            const WindowTrust& trust = window_runs_elevated);

// A marker for WM_COPYDATA, so that other senders' data is not taken for a hand-over.
inline constexpr ULONG_PTR kHandOverMarker = 0x4f52564b;  // "ORVK"
// The answer of an instance that ends for the launch. Versions that never ask it to count only
// TRUE as taken.
inline constexpr LRESULT kHandOverLeaving = 0x4c454156;  // "LEAV"

}  // namespace orvik::host::webview2
