#include "host/webview2/browser_program.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

#include "app/background.h"
#include "app/desktop_texts.h"
#include "app/main_window.h"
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
// A start that serves no page (--autostart) begins its deferred work after this long.
constexpr std::chrono::seconds kBackgroundDeadline{3};

// Work that starts once: when asked, or when its deadline comes first; cancel() (the run
// ending) keeps it from starting afterwards.
class DeferredStart : public std::enable_shared_from_this<DeferredStart> {
public:
    explicit DeferredStart(std::function<void()> work) : m_work(std::move(work)) {}
    void start() {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            work.swap(m_work);
        }
        m_settled.notify_all();
        if (work) work();
    }
    void cancel() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_work = nullptr;
        }
        m_settled.notify_all();
    }
    void start_by(std::chrono::milliseconds deadline) {
        std::thread([self = shared_from_this(), deadline] {
            std::unique_lock<std::mutex> guard(self->m_lock);
            if (self->m_settled.wait_for(guard, deadline, [&] { return !self->m_work; })) return;
            guard.unlock();
            self->start();
        }).detach();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_settled;
    std::function<void()> m_work;
};

// Raised once; waiting for it returns then.
class Signal {
public:
    void raise() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_raised = true;
        }
        m_changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_raised; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_raised = false;
};

}  // namespace

void show_address_box(const std::string& url, const std::string& language) {
    show_information_box(std::string(app::desktop_texts(language).open_address) + "\n\n" + url, language);
}

UINT BrowserDesktop::tray_message() { return kTrayCallback; }

BrowserDesktop::BrowserDesktop(BrowserDesktopOptions options) : m_options(std::move(options)) {}

void BrowserDesktop::open_window() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &BrowserDesktop::window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kTrayClass;
    RegisterClassExW(&window_class);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, L"Orvik Cleaner", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, instance, nullptr);
    if (window) {
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        int size = GetSystemMetrics(SM_CXICON);
        m_icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                               size > 0 ? size : 32, size > 0 ? size : 32, 0));
        m_tray = std::make_unique<TrayIcon>(window, kTrayCallback, m_icon, tray::kTooltip);
        // A taskbar that is not there yet (a start at sign-in) takes the icon when it announces itself.
        m_tray->add();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_window = window;
    m_window_made = true;
    if (m_window && !m_queue.empty()) PostMessageW(m_window, kRunQueued, 0, 0);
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

void BrowserDesktop::end_program() {
    on_tray([](app::App& app) { app::quit_app(app); });
}

void BrowserDesktop::post_to_main(std::function<void()> work) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_window_made && !m_window) return;  // no window: nothing runs its work
    m_queue.push_back(std::move(work));
    // Before the window exists the work waits; open_window has it run.
    if (m_window) PostMessageW(m_window, kRunQueued, 0, 0);
}

void BrowserDesktop::show_window(std::string_view label) {
    if (label == "main") open_page();
}

Status BrowserDesktop::set_tray_menu(const std::vector<MenuEntry>& entries) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_window_made && !m_window) return Error::other("the notification-area icon does not exist");
    }
    post_to_main([this, entries] { m_tray->set_menu(entries, app::desktop_texts(language()).right_to_left); });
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
    // A second launch opens the page again, also one that came while this one was opening.
    guard.on_hand_over([&desktop](const app::HandOver&) { desktop.open_page(); });
    bool hidden = startup.autostart;
    serve::ServeRun run;
    run.desktop = &desktop;
    // The rules, the sign-in task's repair (a schtasks process) and the usage ping wait until
    // the interface is served, or a few seconds at a start that opens no page.
    auto background = std::make_shared<DeferredStart>([&startup] {
        util::startup_mark("background work started");
        app::start_background_work(startup.platform, startup.configuration);
    });
    run.on_first_page = [background] { background->start(); };
    Signal listening;
    run.on_listening = [&desktop, &listening, &guard, &startup, hidden](const std::string& url, app::App& app) {
        bool opened = desktop.attach(&app, url);  // for a launch that came meanwhile
        // Once attached, so that there is an application to end.
        give_way_to_newer(guard, startup, [&desktop] { desktop.end_program(); });
        (void)tray::build_tray_menu(app, app::settings_snapshot(app.state));
        listening.raise();
        // A start at sign-in stays in the notification area until the user asks.
        if (!hidden && !opened) desktop.open_page();
    };
    run.on_stopped = [&desktop] { desktop.attach(nullptr, {}); };
    // The serve loop first, the windows once it listens: a first window has Wine load its
    // display driver (a tenth of a second), and the loader's lock held meanwhile would hold up
    // the loop's thread and its helpers as they start. Until then a second launch waits for the
    // single-instance window and the icon's menu waits for its window.
    int code = run_beside_message_loop(
        [&] {
            int code = serve::run_serve_host(startup, run);
            listening.raise();  // also when it could not listen
            return code;
        },
        [&] {
            listening.wait();
            guard.open_window();
            desktop.open_window();
            util::startup_mark("tray icon added");
            background->start_by(kBackgroundDeadline);
        });
    background->cancel();
    guard.on_hand_over(nullptr);
    guard.give_way(nullptr, nullptr);
    return code;
}

}  // namespace orvik::host::webview2
