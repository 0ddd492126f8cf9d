// The WebView2 host's calls: opening, building the windows and the icon, the message loop and
// the Host operations, each carried to the main thread. The windows, the web views and the
// icon are their own parts (host_windows.cpp, web_views.cpp, tray_icon.cpp).
#include "host/webview2/webview2_host.h"

#include <windows.h>
#include <objbase.h>

#include "app/main_window.h"
#include "host/shared/main_thread.h"
#include "host/shared/web_channel.h"
#include "host/webview2/com_handler.h"
#include "host/webview2/host_impl.h"
#include "host/webview2/menus.h"
#include "host/webview2/monitors.h"
#include "host/webview2/native_dialogs.h"
#include "host/webview2/shell_launch.h"
#include "platform/win32/win32_util.h"
#include "tray/tray.h"

namespace orvik::host::webview2 {

using platform::win32::wide;

namespace {

// Runs `f` on the main thread and waits for its result (at once when already there).
template <typename F>
auto on_main_thread(WebView2Host::Impl& d, F f) -> decltype(f()) {
    return call_on_main(d.on_main(), d.loop_done, [&d](std::function<void()> work) { d.post(std::move(work)); },
                        std::move(f));
}

}  // namespace

Result<std::unique_ptr<WebView2Host>> WebView2Host::open(WebView2HostOptions options) {
    // Found (registry and one file, nothing started) before any window or COM: without it the
    // program serves the page in a browser instead and needs none of this host's own.
    std::optional<RuntimeInstall> runtime;
    if (options.web_views && !options.start_environment && !(runtime = find_runtime()))
        return Error::other("the WebView2 runtime is not installed");
    // The manifest makes the process per-monitor aware before any window; this call only
    // matters where the manifest was not read, and fails quietly where it was.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->main_thread = std::this_thread::get_id();
    impl->register_classes();
    Impl::current() = impl.get();
    impl->host_window = CreateWindowExW(WS_EX_TOOLWINDOW, kHostClass, L"Orvik Cleaner", WS_POPUP, 0, 0, 0, 0, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!impl->host_window) {
        Impl::current() = nullptr;
        return Error::other("the desktop host could not create its windows (error " + std::to_string(GetLastError()) +
                            ")");
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    int large = GetSystemMetrics(SM_CXICON), small = GetSystemMetrics(SM_CXSMICON);
    impl->icon_large = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, large > 0 ? large : 32, large > 0 ? large : 32, 0));
    impl->icon_small = static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, small > 0 ? small : 16, small > 0 ? small : 16, 0));

    // The runtime starts after the windows and the icon exist (start_web_views), so that a slow
    // start at sign-in holds nothing up.
    if (runtime)
        impl->starter = [runtime = std::move(*runtime)](const std::wstring& folder, EnvironmentReady ready) {
            return start_environment(runtime, folder, std::move(ready));
        };
    else if (impl->options.web_views)
        impl->starter = impl->options.start_environment;
    return std::unique_ptr<WebView2Host>(new WebView2Host(std::move(impl)));
}

WebView2Host::WebView2Host(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WebView2Host::~WebView2Host() {
    Impl& d = *m_impl;
    d.tray.reset();
    while (!d.views.empty()) {
        HWND hwnd = d.views.begin()->second->hwnd;
        DestroyWindow(hwnd);  // WM_DESTROY removes the view
        if (!d.views.empty() && d.views.begin()->second->hwnd == hwnd) d.views.erase(d.views.begin());
    }
    release(d.environment);
    if (d.host_window) DestroyWindow(d.host_window);
    if (d.notice_font) DeleteObject(d.notice_font);
    if (d.icon_large) DestroyIcon(d.icon_large);
    if (d.icon_small) DestroyIcon(d.icon_small);
    if (Impl::current() == &d) Impl::current() = nullptr;
}

Status WebView2Host::build(app::App& app, const bridge::CommandTable& table,
                           const config::Configuration& configuration) {
    Impl& d = *m_impl;
    d.app = &app;
    d.table = &table;
    d.capability = configuration.capability;
    d.csp = configuration.app.csp;
    // The icon first: it needs no web view, and is the program's only sign at a hidden start.
    // The program's default window icon, as the notification area's image.
    d.tray = std::make_unique<TrayIcon>(d.host_window, kTrayMessage, d.icon_large, tray::kTooltip);
    // A taskbar that is not there yet (a start at sign-in) takes the icon when it announces itself.
    d.tray->add();
    for (const config::WindowConfig& w : configuration.app.windows)
        if (w.create) d.create_main(w);
    if (!d.view("main")) return Error::other("the main window could not be created");
    return {};
}

void WebView2Host::start_web_views(bool wait_for_shell) {
    on_main_thread(*m_impl, [&] { m_impl->start_web_views(wait_for_shell); });
}

int WebView2Host::run() {
    Impl& d = *m_impl;
    MSG message;
    while (!d.exit_requested && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    d.loop_done = true;
    // Work posted just before the end still runs, so that no caller waits for ever.
    d.run_posted();
    // The process ends without unwinding: take the icon out of the notification area now.
    d.tray.reset();
    return d.exit_code;
}

void* WebView2Host::native_window(std::string_view label) {
    return on_main_thread(*m_impl, [&]() -> void* {
        View* v = m_impl->view(label);
        return v ? v->hwnd : nullptr;
    });
}

void* WebView2Host::tray_owner() { return m_impl->host_window; }

unsigned WebView2Host::tray_message() { return kTrayMessage; }

void WebView2Host::emit(std::string_view event, std::string payload_json) {
    // Never waits for the main thread.
    m_impl->post([this, message = event_message(event, payload_json)] {
        for (auto& [label, v] : m_impl->views) m_impl->send(v.get(), message);
    });
}

void WebView2Host::post_to_main(std::function<void()> work) { m_impl->post(std::move(work)); }

void WebView2Host::request_exit(int code) { m_impl->end_loop(code); }

#define ON_VIEW(label, ...)                                 \
    on_main_thread(*m_impl, [&] {                                      \
        if (View* v = m_impl->view(label)) { __VA_ARGS__; } \
    })

void WebView2Host::show_window(std::string_view label) {
    ON_VIEW(label, ShowWindow(v->hwnd, v->label == "widget" ? SW_SHOWNOACTIVATE : SW_SHOW));
}
void WebView2Host::hide_window(std::string_view label) { ON_VIEW(label, ShowWindow(v->hwnd, SW_HIDE)); }
void WebView2Host::unminimize_window(std::string_view label) {
    ON_VIEW(label, if (IsIconic(v->hwnd)) ShowWindow(v->hwnd, SW_RESTORE));
}
void WebView2Host::focus_window(std::string_view label) {
    ON_VIEW(label, {
        SetForegroundWindow(v->hwnd);
        SetFocus(v->hwnd);
        if (v->controller) v->controller->MoveFocus(0);
    });
}
void WebView2Host::minimize_window(std::string_view label) { ON_VIEW(label, ShowWindow(v->hwnd, SW_MINIMIZE)); }

void WebView2Host::start_dragging(std::string_view label) {
    ON_VIEW(label, {
        // The window follows the pointer as if its title bar were held.
        POINT at{};
        GetCursorPos(&at);
        ReleaseCapture();
        PostMessageW(v->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
    });
}

bool WebView2Host::has_window(std::string_view label) {
    return on_main_thread(*m_impl, [&] { return m_impl->view(label) != nullptr; });
}

std::optional<double> WebView2Host::scale_factor(std::string_view label) {
    return on_main_thread(*m_impl, [&]() -> std::optional<double> {
        View* v = m_impl->view(label);
        if (!v) return std::nullopt;
        return window_scale(v->hwnd);
    });
}

std::optional<Monitor> WebView2Host::current_monitor(std::string_view label) {
    return on_main_thread(*m_impl, [&]() -> std::optional<Monitor> {
        View* v = m_impl->view(label);
        if (!v) return std::nullopt;
        HMONITOR m = MonitorFromWindow(v->hwnd, MONITOR_DEFAULTTONULL);
        if (!m) return std::nullopt;
        return monitor_of(m);
    });
}

std::optional<Monitor> WebView2Host::primary_monitor() {
    return on_main_thread(*m_impl, [&]() -> std::optional<Monitor> {
        HMONITOR m = primary_handle();
        if (!m) return std::nullopt;
        return monitor_of(m);
    });
}

std::optional<std::vector<Monitor>> WebView2Host::monitors() {
    return on_main_thread(*m_impl, [&]() -> std::optional<std::vector<Monitor>> {
        std::vector<Monitor> out;
        EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR m, HDC, LPRECT, LPARAM data) -> BOOL {
                reinterpret_cast<std::vector<Monitor>*>(data)->push_back(monitor_of(m));
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&out));
        return out;
    });
}

void WebView2Host::clear_min_size(std::string_view label) {
    (void)label;  // the window's size is set only by the host; there is no minimum to clear
}

void WebView2Host::set_logical_size(std::string_view label, double width, double height) {
    ON_VIEW(label, {
        double scale = window_scale(v->hwnd);
        SetWindowPos(v->hwnd, nullptr, 0, 0, physical(width, scale), physical(height, scale),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

std::optional<PhysicalSize> WebView2Host::inner_size(std::string_view label) {
    return on_main_thread(*m_impl, [&]() -> std::optional<PhysicalSize> {
        View* v = m_impl->view(label);
        RECT client{};
        if (!v || !GetClientRect(v->hwnd, &client)) return std::nullopt;
        return PhysicalSize{static_cast<uint32_t>(client.right - client.left),
                            static_cast<uint32_t>(client.bottom - client.top)};
    });
}

void WebView2Host::set_zoom(std::string_view label, double factor) {
    ON_VIEW(label, {
        v->zoom = factor;
        if (v->controller) v->controller->put_ZoomFactor(factor);
    });
}

void WebView2Host::center_window(std::string_view label) {
    ON_VIEW(label, {
        HMONITOR m = MonitorFromWindow(v->hwnd, MONITOR_DEFAULTTOPRIMARY);
        Monitor monitor = monitor_of(m);
        RECT r{};
        GetWindowRect(v->hwnd, &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        SetWindowPos(v->hwnd, nullptr, monitor.work_x + (static_cast<int>(monitor.work_width) - w) / 2,
                     monitor.work_y + (static_cast<int>(monitor.work_height) - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

void WebView2Host::create_widget_window(double x, double y) {
    on_main_thread(*m_impl, [&] {
        if (!m_impl->view("widget")) m_impl->create_widget(x, y);
    });
}

Status WebView2Host::set_tray_menu(const std::vector<MenuEntry>& entries) {
    return on_main_thread(*m_impl, [&]() -> Status {
        if (!m_impl->tray) return Error::other("the notification-area icon does not exist");
        m_impl->tray->set_menu(entries, m_impl->right_to_left());
        return {};
    });
}

void WebView2Host::set_tray_checked(std::string_view id, bool checked) {
    on_main_thread(*m_impl, [&] {
        if (m_impl->tray) m_impl->tray->set_checked(id, checked);
    });
}

std::optional<bool> WebView2Host::tray_shown() {
    // An icon the taskbar refused is added again when the taskbar announces itself.
    return on_main_thread(*m_impl, [&]() -> std::optional<bool> { return m_impl->tray && m_impl->tray->added(); });
}

void WebView2Host::popup_menu(std::string_view label, std::vector<MenuEntry> entries, std::optional<double> x,
                              std::optional<double> y, std::function<void(std::optional<std::string>)> done) {
    m_impl->post([this, label = std::string(label), entries = std::move(entries), x, y, done = std::move(done)] {
        View* v = m_impl->view(label);
        if (!v || entries.empty()) return done(std::nullopt);
        POINT at{};
        if (x && y) {
            double scale = window_scale(v->hwnd) * v->zoom;
            at = {physical(*x, scale), physical(*y, scale)};
            ClientToScreen(v->hwnd, &at);
        } else {
            GetCursorPos(&at);
        }
        done(track_menu(v->hwnd, entries, at, m_impl->right_to_left()));
    });
}

void WebView2Host::open_dialog(std::string_view label, const Json& options, std::function<void(Json)> done) {
    m_impl->post([this, label = std::string(label), request = open_dialog_request(options), done = std::move(done)] {
        View* v = m_impl->view(label);
        done(run_open_dialog(v ? v->hwnd : nullptr, request));
    });
}

Status WebView2Host::open_url(std::string_view url) {
    std::wstring target = wide(url);
    return on_main_thread(*m_impl, [&]() -> Status {
        // The user's browser at the user's level, not the program's.
        if (!open_as_user(target)) return Error::other("the URL could not be opened");
        return {};
    });
}

Status WebView2Host::reveal_item(std::string_view path) {
    std::string target(path);
    return on_main_thread(*m_impl, [&] { return reveal_in_folder(target); });
}

}  // namespace orvik::host::webview2
