#include "host/webview2/browser_program.h"

#include <thread>

#include "app/background.h"
#include "app/desktop_texts.h"
#include "app/second_instance.h"
#include "host/serve/serve_host.h"
#include "host/webview2/browser_window.h"
#include "host/webview2/desktop_program.h"
#include "host/webview2/native_dialogs.h"
#include "host/webview2/shell_launch.h"
#include "platform/win32/win32_util.h"
#include "tray/tray.h"
#include "util/startup_trace.h"

namespace orvik::host::webview2 {
namespace {

constexpr const wchar_t* kTrayClass = L"OrvikCleanerBrowserTray";
constexpr UINT kRunQueued = WM_APP + 1;
constexpr UINT kTrayCallback = WM_APP + 2;
constexpr int kIconResource = 32512;

}  // namespace

void show_address_box(const std::string& url, const std::string& language) {
    std::string text = std::string(app::desktop_texts(language).open_address) + "\n\n" + url;
    std::thread([text = platform::win32::wide(text)] {
        MessageBoxW(nullptr, text.c_str(), L"Orvik Cleaner", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND | MB_TOPMOST);
    }).detach();
}

UINT BrowserDesktop::tray_message() { return kTrayCallback; }

BrowserDesktop::BrowserDesktop(BrowserDesktopOptions options) : m_options(std::move(options)) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &BrowserDesktop::window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kTrayClass;
    RegisterClassExW(&window_class);
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, L"Orvik Cleaner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               instance, nullptr);
    if (!m_window) return;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    int size = GetSystemMetrics(SM_CXICON);
    m_icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size > 0 ? size : 32,
                                           size > 0 ? size : 32, 0));
    m_tray = std::make_unique<TrayIcon>(m_window, kTrayCallback, m_icon, tray::kTooltip);
    // A taskbar that is not there yet (a start at sign-in) takes the icon when it announces itself.
    m_tray->add();
}

BrowserDesktop::~BrowserDesktop() {
    m_tray.reset();
    if (m_window) {
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    if (m_icon) DestroyIcon(m_icon);
}

bool BrowserDesktop::attach(app::App* app, const std::string& url) {
    bool asked;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_app = app;
        if (!url.empty()) m_url = url;
        asked = m_open_asked && !m_url.empty();
        if (asked) m_open_asked = false;
    }
    // A second launch that came before the address was known.
    if (asked) open_page();
    return asked;
}

std::string BrowserDesktop::language() {
    app::App* app;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        app = m_app;
    }
    if (!app) return "en";
    std::lock_guard<std::mutex> guard(app->state.settings.lock);
    return app->state.settings.value.language;
}

void BrowserDesktop::open_page() {
    std::string url;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        url = m_url;
        // Not listening yet: opened as soon as it is.
        m_open_asked = url.empty();
    }
    if (url.empty()) return;
    bool opened = m_options.open_browser ? m_options.open_browser(url) : open_in_browser_window(url).ok();
    if (opened) return;
    // A program started from Explorer has no console: the address must be shown.
    if (m_options.show_address) m_options.show_address(url, language());
    else show_address_box(url, language());
}

void BrowserDesktop::post_to_main(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(std::move(work));
    }
    PostMessageW(m_window, kRunQueued, 0, 0);
}

void BrowserDesktop::show_window(std::string_view label) {
    if (label == "main") open_page();
}

Status BrowserDesktop::set_tray_menu(const std::vector<MenuEntry>& entries) {
    if (!m_tray) return Error::other("the notification-area icon does not exist");
    post_to_main([this, entries] { m_tray->set_menu(entries); });
    return {};
}

void BrowserDesktop::set_tray_checked(std::string_view id, bool checked) {
    post_to_main([this, id = std::string(id), checked] {
        if (m_tray) m_tray->set_checked(id, checked);
    });
}

void BrowserDesktop::open_dialog(std::string_view, const Json& options, std::function<void(Json)> done) {
    run_open_dialog_in_front(open_dialog_request(options), std::move(done));
}

Status BrowserDesktop::open_url(std::string_view url) {
    if (!open_as_user(platform::win32::wide(url))) return Error::other("the URL could not be opened");
    return {};
}

Status BrowserDesktop::reveal_item(std::string_view path) { return reveal_in_folder(path); }

void BrowserDesktop::on_tray(std::function<void(app::App&)> action) {
    // The application's handlers run on its own loop, like its pages' calls. The lock keeps
    // the application from ending meanwhile (posting calls nothing back).
    std::lock_guard<std::mutex> guard(m_lock);
    app::App* app = m_app;
    if (app) app->host.post_to_main([app, action = std::move(action)] { action(*app); });
}

LRESULT CALLBACK BrowserDesktop::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<BrowserDesktop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    if (message == kRunQueued) {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard<std::mutex> guard(self->m_lock);
            work.swap(self->m_queue);
        }
        for (auto& w : work) w();
        return 0;
    }
    if (self->m_tray &&
        self->m_tray->handle_message(
            message, wparam, lparam,
            [self] {
                self->on_tray([](app::App& app) {
                    tray::on_tray_icon_event(app, tray::MouseButton::Left, tray::ButtonState::Up);
                });
            },
            [self](const std::string& id) {
                self->on_tray([id](app::App& app) { tray::on_tray_menu_event(app, id); });
            }))
        return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

int run_in_browser(app::Startup& startup, InstanceGuard& guard, BrowserDesktopOptions options) {
    BrowserDesktop desktop(std::move(options));
    util::startup_mark("tray icon added");
    // A second launch opens the page again, also one that came while this one was opening.
    guard.on_hand_over([&desktop](const app::HandOver&) { desktop.open_page(); });
    bool hidden = startup.autostart;
    app::start_background_work(startup.platform, startup.configuration);
    util::startup_mark("background work started");
    serve::ServeRun run;
    run.desktop = &desktop;
    run.on_listening = [&desktop, hidden](const std::string& url, app::App& app) {
        bool opened = desktop.attach(&app, url);  // for a launch that came meanwhile
        (void)tray::build_tray_menu(app, app::settings_snapshot(app.state));
        // A start at sign-in stays in the notification area until the user asks.
        if (!hidden && !opened) desktop.open_page();
    };
    run.on_stopped = [&desktop] { desktop.attach(nullptr, {}); };
    int code = run_beside_message_loop([&] { return serve::run_serve_host(startup, run); });
    guard.on_hand_over(nullptr);
    return code;
}

}  // namespace orvik::host::webview2
