// The program without the WebView2 runtime: the serve host's page in a browser window, with
// everything a Windows program has around it: the notification-area icon and its menu, the
// native folder dialog, the opener and "show in folder", one instance.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/startup.h"
#include "host/host.h"
#include "host/webview2/instance_guard.h"
#include "host/webview2/tray_icon.h"

namespace orvik::host::webview2 {

struct BrowserDesktopOptions {
    // Opens the page's address in a browser window; false when no browser could be started.
    // Unset: open_in_browser_window.
    std::function<bool(const std::string& url)> open_browser;
    // Tells the user the address to open by hand. Unset: a message box.
    std::function<void(const std::string& url, const std::string& language)> show_address;
};

// What the serve host hands on to the desktop (ServeHost::set_desktop). Made, given its window
// (open_window) and destroyed on the thread whose message loop runs its icon; its calls may
// come from any thread, also before the window exists (they wait for it).
class BrowserDesktop final : public Host {
public:
    explicit BrowserDesktop(BrowserDesktopOptions options = {});
    ~BrowserDesktop() override;
    BrowserDesktop(const BrowserDesktop&) = delete;
    BrowserDesktop& operator=(const BrowserDesktop&) = delete;

    // The page's address and the application the icon's clicks and menu go to (on that
    // application's own loop); null detaches it before it ends. Opens the page when it was
    // asked for before the address was known, and says so.
    bool attach(app::App* app, const std::string& url);
    // Opens the page in a browser window, or tells the address when none starts; before the
    // address is known, as soon as it is.
    void open_page();
    // Ends the attached application, as the icon's Exit does; nothing before one is attached.
    void end_program();

    // Makes the hidden window that owns the icon and adds the icon; what was asked of the
    // window meanwhile runs then.
    void open_window();
    // The icon's message (tests).
    static UINT tray_message();

    // Host: what a browser window allows.
    void emit(std::string_view, std::string) override {}
    void post_to_main(std::function<void()> work) override;
    void request_exit(int) override {}
    void show_window(std::string_view label) override;
    void hide_window(std::string_view) override {}
    void unminimize_window(std::string_view) override {}
    void focus_window(std::string_view) override {}
    bool has_window(std::string_view label) override { return label == "main"; }
    Status set_tray_menu(const std::vector<MenuEntry>& entries) override;
    void set_tray_checked(std::string_view id, bool checked) override;
    void open_dialog(std::string_view label, const Json& options, std::function<void(Json)> done) override;
    Status open_url(std::string_view url) override;
    Status reveal_item(std::string_view path) override;

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void on_tray(std::function<void(app::App&)> action);
    std::string language();

    BrowserDesktopOptions m_options;
    HWND m_window = nullptr;
    HICON m_icon = nullptr;
    std::unique_ptr<TrayIcon> m_tray;
    std::mutex m_lock;  // the fields below and the queue
    app::App* m_app = nullptr;
    std::string m_url;
    bool m_open_asked = false;
    std::vector<std::function<void()>> m_queue;
    bool m_window_made = false;  // open_window has run (m_window may still be null: it failed)
};

// Runs the program in the browser: the serve host's loop on a thread of its own, this thread
// answering the icon and second launches. Started hidden (--autostart), it opens no browser
// until asked (the icon, a second launch). Gives the serve host's exit code.
int run_in_browser(app::Startup& startup, InstanceGuard& guard, BrowserDesktopOptions options = {});

// Tells the address in a message box the user can copy from (Ctrl+C), in front.
void show_address_box(const std::string& url, const std::string& language);

}  // namespace orvik::host::webview2
