// The host's Win32 windows: the frameless main window, the widget, the hidden host window
// that runs posted work and owns the notification-area icon, and a window's notice when its
// page could not be shown.
#include <windowsx.h>

#include "app/desktop_texts.h"
#include "app/main_window.h"
#include "host/shared/web_channel.h"
#include "host/webview2/com_handler.h"
#include "host/webview2/host_impl.h"
#include "host/webview2/monitors.h"
#include "platform/win32/win32_util.h"
#include "tray/tray.h"

namespace orvik::host::webview2 {

using platform::win32::wide;

namespace {
constexpr const char* kWidgetTitle = "Orvik Network Speed";
}

UINT retry_delay_ms(int attempt) {
    UINT delay = 250;
    for (int i = 1; i < attempt && delay < 8000; ++i) delay *= 2;
    return std::min<UINT>(delay, 8000);
}

void WebView2Host::Impl::post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(queue_lock);
        queue.push_back(std::move(work));
    }
    PostMessageW(host_window, kRunPosted, 0, 0);
}

void WebView2Host::Impl::end_loop(int code) {
    exit_code = code;
    exit_requested = true;
    post([] {});  // wakes the loop, which then ends
}

void WebView2Host::Impl::run_posted() {
    while (true) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> guard(queue_lock);
            if (queue.empty()) return;
            work = std::move(queue.front());
            queue.pop_front();
        }
        work();
    }
}

View* WebView2Host::Impl::view(std::string_view label) {
    auto it = views.find(label);
    return it == views.end() ? nullptr : it->second.get();
}

std::string WebView2Host::Impl::language() const {
    if (!app) return "en";
    std::lock_guard<std::mutex> guard(app->state.settings.lock);
    return app->state.settings.value.language;
}

bool WebView2Host::Impl::right_to_left() const { return app::desktop_texts(language()).right_to_left; }

void WebView2Host::Impl::register_classes() {
    static bool registered = false;
    if (!main_brush) main_brush = CreateSolidBrush(kMainBackground);
    if (!widget_brush) widget_brush = CreateSolidBrush(kWidgetBackground);
    if (registered) return;
    registered = true;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.hInstance = instance;
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    c.lpfnWndProc = &Impl::view_proc;
    c.style = CS_DROPSHADOW;  // the frameless main window keeps a shadow
    c.hbrBackground = main_brush;
    c.lpszClassName = kMainClass;
    RegisterClassExW(&c);
    // A windowed web view cannot be see-through: the widget is opaque in its panel's colour
    // and rounded by its window region instead.
    c.style = 0;
    c.hbrBackground = widget_brush;
    c.lpszClassName = kWidgetClass;
    RegisterClassExW(&c);
    c.hbrBackground = nullptr;
    c.lpfnWndProc = &Impl::host_proc;
    c.lpszClassName = kHostClass;
    RegisterClassExW(&c);
}

View* WebView2Host::Impl::add_view(const std::string& label, const wchar_t* window_class, const std::string& title,
                                   DWORD style, DWORD ex_style, RECT bounds) {
    auto v = std::make_unique<View>();
    v->label = label;
    View* raw = v.get();
    views[label] = std::move(v);
    raw->hwnd = CreateWindowExW(ex_style, window_class, wide(title).c_str(), style, bounds.left, bounds.top,
                                bounds.right - bounds.left, bounds.bottom - bounds.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), raw);
    if (!raw->hwnd) {
        views.erase(label);
        return nullptr;
    }
    if (icon_large) SendMessageW(raw->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_large));
    if (icon_small) SendMessageW(raw->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_small));
    return raw;
}

void WebView2Host::Impl::create_main(const config::WindowConfig& w) {
    Monitor primary = monitor_of(primary_handle());
    double scale = primary.scale > 0 ? primary.scale : 1.0;
    int width = physical(w.width, scale), height = physical(w.height, scale);
    RECT bounds{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + width, CW_USEDEFAULT + height};
    if (w.center) {
        bounds.left = primary.work_x + (static_cast<int>(primary.work_width) - width) / 2;
        bounds.top = primary.work_y + (static_cast<int>(primary.work_height) - height) / 2;
        bounds.right = bounds.left + width;
        bounds.bottom = bounds.top + height;
    }
    // No system frame or title bar: the interface draws its own. Minimizable, with a
    // taskbar button and its system menu; neither resizable nor maximizable.
    DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | (w.minimizable ? WS_MINIMIZEBOX : 0);
    if (w.decorations) style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    DWORD ex_style = (w.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW) | (w.always_on_top ? WS_EX_TOPMOST : 0);
    View* v = add_view(w.label, kMainClass, w.title, style, ex_style, bounds);
    if (!v) return;
    v->url = w.url;
    attach_web_view(v);
}

void WebView2Host::Impl::create_widget(double x, double y) {
    Monitor primary = monitor_of(primary_handle());
    double scale = primary.scale > 0 ? primary.scale : 1.0;
    RECT bounds{physical(x, scale), physical(y, scale), 0, 0};
    bounds.right = bounds.left + physical(172, scale);
    bounds.bottom = bounds.top + physical(48, scale);
    // Always on top, no taskbar button, never takes the keyboard focus.
    View* v = add_view("widget", kWidgetClass, kWidgetTitle, WS_POPUP | WS_CLIPCHILDREN,
                       WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, bounds);
    if (!v) return;
    v->url = "index.html?view=widget";
    v->widget = true;
    shape_widget(v);
    attach_web_view(v);
    ShowWindow(v->hwnd, SW_SHOWNOACTIVATE);
}

void WebView2Host::Impl::fit_web_view(View* v) {
    layout_notice(v);
    if (!v->controller) return;
    RECT client{};
    GetClientRect(v->hwnd, &client);
    v->controller->put_Bounds(client);
}

void WebView2Host::Impl::shape_widget(View* v) {
    RECT r{};
    GetWindowRect(v->hwnd, &r);
    int diameter = 2 * physical(kWidgetCornerRadius, window_scale(v->hwnd));
    // The system owns the region once it is set.
    HRGN region = CreateRoundRectRgn(0, 0, r.right - r.left + 1, r.bottom - r.top + 1, diameter, diameter);
    if (region && !SetWindowRgn(v->hwnd, region, TRUE)) DeleteObject(region);
}

void WebView2Host::Impl::window_moved(View* v) {
    if (!v->widget) return;
    RECT r{};
    GetWindowRect(v->hwnd, &r);
    if (r.left == v->last_position.x && r.top == v->last_position.y) return;
    v->last_position = {r.left, r.top};
    Json position{{"x", r.left}, {"y", r.top}};
    send(v, event_message("window-moved", position.dump()));
}

void WebView2Host::Impl::destroyed(View* v) {
    std::string label = v->label;
    if (v->controller) v->controller->Close();
    release(v->web);
    release(v->controller);
    views.erase(label);
}

void WebView2Host::Impl::show_notice(View* v, const std::string& text) {
    const app::DesktopTexts& texts = app::desktop_texts(language());
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!notice_font) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            notice_font = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!v->notice_text && !v->widget)
        v->notice_text = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER, 0, 0, 0, 0, v->hwnd, nullptr,
                                         instance, nullptr);
    if (!v->notice_button)
        v->notice_button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
                                           v->hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRetryButtonId)),
                                           instance, nullptr);
    // Arabic and Uyghur read right to left (the text stays centred, the button's too).
    for (HWND control : {v->notice_text, v->notice_button}) {
        if (!control) continue;
        if (notice_font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(notice_font), TRUE);
        LONG_PTR ex_style = GetWindowLongPtrW(control, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_RTLREADING);
        SetWindowLongPtrW(control, GWL_EXSTYLE, ex_style | (texts.right_to_left ? WS_EX_RTLREADING : 0));
    }
    if (v->notice_text) SetWindowTextW(v->notice_text, wide(text).c_str());
    if (v->notice_button) SetWindowTextW(v->notice_button, wide(texts.retry).c_str());
    if (v->controller) v->controller->put_IsVisible(FALSE);
    layout_notice(v);
    if (v->notice_text) ShowWindow(v->notice_text, SW_SHOW);
    if (v->notice_button) ShowWindow(v->notice_button, SW_SHOW);
}

void WebView2Host::Impl::hide_notice(View* v) {
    for (HWND control : {v->notice_text, v->notice_button})
        if (control) ShowWindow(control, SW_HIDE);
}

void WebView2Host::Impl::layout_notice(View* v) {
    if (!v->notice_button) return;
    RECT client{};
    GetClientRect(v->hwnd, &client);
    int width = client.right - client.left, height = client.bottom - client.top;
    double scale = window_scale(v->hwnd);
    if (v->widget) {
        // The widget is too small for words: its button fills it.
        MoveWindow(v->notice_button, 0, 0, width, height, TRUE);
        return;
    }
    int margin = physical(32, scale), text_height = physical(60, scale);
    int button_width = physical(120, scale), button_height = physical(32, scale);
    int top = height / 2 - text_height;
    if (v->notice_text) MoveWindow(v->notice_text, margin, top, std::max(0, width - 2 * margin), text_height, TRUE);
    MoveWindow(v->notice_button, (width - button_width) / 2, top + text_height + physical(12, scale), button_width,
               button_height, TRUE);
}

LRESULT CALLBACK WebView2Host::Impl::view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* v = reinterpret_cast<View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    Impl* self = v ? current() : nullptr;
    if (!v || !self) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
    case WM_SIZE:
        self->fit_web_view(v);
        if (v->widget) self->shape_widget(v);
        break;
    case WM_MOVE:
        if (v->controller) v->controller->NotifyParentWindowPositionChanged();
        self->window_moved(v);
        break;
    case WM_SHOWWINDOW:
        // With --autostart the views wait for the first window shown.
        if (wparam) self->shell_may_be_ready();
        break;
    case WM_ACTIVATE:
        // Back from Alt+Tab or a click: the keys go to the page again, not to the bare window.
        if (LOWORD(wparam) != WA_INACTIVE && v->controller && !v->widget) v->controller->MoveFocus(0);
        break;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: take the size Windows suggests.
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == kRetryButtonId && HIWORD(wparam) == BN_CLICKED) {
            self->retry(v);
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wparam);
        SetTextColor(dc, RGB(0xff, 0xff, 0xff));
        SetBkColor(dc, v->widget ? kWidgetBackground : kMainBackground);
        return reinterpret_cast<LRESULT>(v->widget ? self->widget_brush : self->main_brush);
    }
    case WM_CLOSE:
        // The main window hides or ends the program as the user chose; the widget closes.
        if (v->label == "main") {
            if (self->app) app::on_main_close_requested(*self->app);
            else self->end_loop(0);
            return 0;
        }
        break;
    case WM_DESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->destroyed(v);
        return 0;
    case WM_MOUSEACTIVATE:
        if (v->widget) return MA_NOACTIVATE;
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK WebView2Host::Impl::host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Impl* self = current();
    if (!self || hwnd != self->host_window) return DefWindowProcW(hwnd, message, wparam, lparam);
    if (message == kRunPosted) {
        self->run_posted();
        return 0;
    }
    if (message == WM_TIMER) {
        KillTimer(hwnd, wparam);
        if (wparam == kEnvironmentRetryTimer) self->start_environment_attempt();
        else if (wparam == kViewRetryTimer) self->attach_pending();
        else if (wparam == kShellWatchTimer) self->watch_shell();
        else if (wparam == kDeadlineTimer) self->check_deadlines();
        return 0;
    }
    if (message == TrayIcon::taskbar_created_message()) self->shell_may_be_ready();
    if (self->tray &&
        self->tray->handle_message(
            message, wparam, lparam,
            [self] {
                if (self->app) tray::on_tray_icon_event(*self->app, tray::MouseButton::Left, tray::ButtonState::Up);
            },
            [self](const std::string& id) {
                if (self->app) tray::on_tray_menu_event(*self->app, id);
            }))
        return 0;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace orvik::host::webview2
