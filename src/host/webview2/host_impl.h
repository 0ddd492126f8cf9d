// The WebView2 host's state, shared by its parts: the windows (host_windows.cpp), their web
// views and the message channel (web_views.cpp), the host's calls (webview2_host.cpp). The
// notification-area icon is tray_icon.cpp's. Everything here runs on the main thread unless
// it says otherwise.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/app.h"
#include "bridge/commands.h"
#include "config/configuration.h"
#include "host/webview2/runtime.h"
#include "host/webview2/tray_icon.h"
#include "host/webview2/webview2_host.h"
#include "host/webview2/webview2_interfaces.h"

namespace orvik::host::webview2 {

inline constexpr const wchar_t* kMainClass = L"OrvikCleanerMain";
inline constexpr const wchar_t* kWidgetClass = L"OrvikCleanerWidget";
inline constexpr const wchar_t* kHostClass = L"OrvikCleanerHost";
inline constexpr UINT kRunPosted = WM_APP + 1;
inline constexpr UINT kTrayMessage = WM_APP + 2;
inline constexpr int kIconResource = 32512;
// The pages' own background colours, so that nothing flashes white before they paint: the
// shell's behind the main page, the widget's panel behind the widget.
inline constexpr COLORREF kMainBackground = RGB(0x2d, 0x34, 0x46);
inline constexpr COLORREF kWidgetBackground = RGB(0x1c, 0x21, 0x2e);
// The widget's rounded corners, in logical pixels (its panel's border radius).
inline constexpr int kWidgetCornerRadius = 12;
// Timers of the host window.
inline constexpr UINT_PTR kEnvironmentRetryTimer = 1;
inline constexpr UINT_PTR kViewRetryTimer = 2;
inline constexpr UINT_PTR kShellWatchTimer = 3;
inline constexpr UINT_PTR kDeadlineTimer = 4;
// The failure of a request to the runtime that did not answer within the patience.
inline constexpr HRESULT kTimedOut = static_cast<HRESULT>(0x800705B4);  // HRESULT_FROM_WIN32(ERROR_TIMEOUT)
// Control ids of a window's failure notice.
inline constexpr int kRetryButtonId = 101;

// The wait before the next try after `attempt` failed ones: a quarter second, doubling, at
// most 8 s.
UINT retry_delay_ms(int attempt);

struct View {
    std::string label;
    HWND hwnd = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* web = nullptr;
    std::string url;
    double zoom = 1.0;
    bool widget = false;
    POINT last_position{INT32_MIN, INT32_MIN};
    // The view's creation: under way (and which request is), its tries so far and since
    // when, the last failure.
    bool creating = false;
    unsigned request = 0;
    int attempts = 0;
    ULONGLONG first_attempt = 0;
    HRESULT error = S_OK;
    // The page's renderer reported unresponsive: first and last report of the current spell.
    ULONGLONG unresponsive_since = 0;
    ULONGLONG unresponsive_last = 0;
    // The notice shown instead of the page when the view could not be made.
    HWND notice_text = nullptr;
    HWND notice_button = nullptr;
};

enum class EnvironmentState { Off, Waiting, Starting, Ready, Failed };

struct WebView2Host::Impl {
    WebView2HostOptions options;
    std::thread::id main_thread;
    HWND host_window = nullptr;
    // Starts the environment: the installed runtime's, or the options' stand-in.
    std::function<HRESULT(const std::wstring&, EnvironmentReady)> starter;
    ICoreWebView2Environment* environment = nullptr;
    EnvironmentState environment_state = EnvironmentState::Off;
    // The environment's request under way, if one is; answers to older ones that failed are
    // not counted.
    unsigned environment_request = 0;
    bool environment_pending = false;
    int environment_attempts = 0;
    ULONGLONG environment_first_attempt = 0;
    HRESULT environment_error = S_OK;
    // The user-data folder in use, the shell user's once found, and whether that user is
    // another account than ours.
    std::string user_data_folder;
    std::optional<std::string> shell_user_folder;
    bool other_account = false;
    app::App* app = nullptr;
    const bridge::CommandTable* table = nullptr;
    config::Capability capability;
    std::string csp;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views;
    std::unique_ptr<TrayIcon> tray;
    HICON icon_large = nullptr;
    HICON icon_small = nullptr;
    HBRUSH main_brush = nullptr;
    HBRUSH widget_brush = nullptr;
    HFONT notice_font = nullptr;
    std::mutex queue_lock;
    std::deque<std::function<void()>> queue;
    std::atomic<int> exit_code{0};
    std::atomic<bool> exit_requested{false};
    std::atomic<bool> loop_done{false};

    // The one host of this process: window procedures find it here.
    static Impl*& current() {
        static Impl* instance = nullptr;
        return instance;
    }

    bool on_main() const { return std::this_thread::get_id() == main_thread; }
    // Any thread.
    void post(std::function<void()> work);
    void end_loop(int code);
    void run_posted();
    View* view(std::string_view label);

    // --- windows (host_windows.cpp) ----------------------------------------------------------
    void register_classes();
    View* add_view(const std::string& label, const wchar_t* window_class, const std::string& title, DWORD style,
                   DWORD ex_style, RECT bounds);
    void create_main(const config::WindowConfig& w);
    void create_widget(double x, double y);
    void fit_web_view(View* v);
    void shape_widget(View* v);
    void window_moved(View* v);
    void destroyed(View* v);
    // The short notice with a Retry button in place of the page, or none.
    void show_notice(View* v, const std::string& text);
    void hide_notice(View* v);
    void layout_notice(View* v);
    std::string language() const;
    bool right_to_left() const;
    static LRESULT CALLBACK view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    // --- web views and their channel (web_views.cpp) -----------------------------------------
    // Starts making the views: now, or with `wait_for_shell` once a window is first shown or
    // the shell is up.
    void start_web_views(bool wait_for_shell);
    bool shell_up() const;
    void watch_shell();
    void shell_may_be_ready();
    std::string data_folder();
    void start_environment_attempt();
    void environment_answered(unsigned request, HRESULT result, ICoreWebView2Environment* ready);
    void environment_failed(HRESULT error);
    void give_up_environment();
    void controller_answered(const std::string& label, HWND hwnd, unsigned request, HRESULT result,
                             ICoreWebView2Controller* controller);
    // Requests that outlived the patience count as failed (kTimedOut); the timer is set for
    // the next one to run out.
    void check_deadlines();
    void arm_deadline();
    // The runtime's browser process ended: every view and the environment are made again.
    void browser_process_exited();
    // A page's renderer ended: the page is loaded again.
    void renderer_exited(const std::string& label);
    // A page's renderer stopped responding: the page is loaded again once it is still reported
    // after the options' grace.
    void renderer_unresponsive(const std::string& label);
    void attach_pending();
    void attach_web_view(View* v);
    void view_failed(View* v, HRESULT error);
    void retry(View* v);
    std::string failure_text(HRESULT error) const;
    void configure(View* v);
    void send(View* v, const std::string& message);
    void answer_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
    void receive_message(const std::string& label, ICoreWebView2WebMessageReceivedEventArgs* args);
};

}  // namespace orvik::host::webview2
