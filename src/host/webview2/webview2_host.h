// The desktop host on Windows: frameless Win32 windows showing the embedded interface in the
// WebView2 runtime, the notification-area icon, native menus and dialogs. Calls and events
// travel over the web view's message channel; the files come through its resource requests.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "bridge/commands.h"
#include "config/configuration.h"
#include "host/host.h"
#include "host/webview2/runtime.h"
#include "util/result.h"

namespace orvik::host::webview2 {

struct WebView2HostOptions {
    // False: windows without web views, for tests on a system without the runtime.
    bool web_views = true;
    // The runtime's user-data folder (UTF-8): this process's user's local application data.
    std::string user_data_folder;
    // Put the user data under the signed-in (shell) user's local application data instead,
    // once that user can be found (see user_data.h); it stays there from then on.
    bool follow_shell_user = false;
    // Starts the runtime's environment with its user data in the given folder (a stand-in
    // runtime in tests). Unset: the installed runtime, which open() finds.
    std::function<HRESULT(const std::wstring& user_data_folder, EnvironmentReady ready)> start_environment;
    // Whether the desktop's shell is up, for a start at sign-in. Unset: the taskbar and the
    // shell window exist.
    std::function<bool()> shell_ready;
    // How long the runtime is given to make the environment and each window's view, its tries
    // and any one request that never answers included; and how often a start at sign-in
    // looks for the shell.
    unsigned patience_ms = 60'000;
    unsigned shell_poll_ms = 2'000;
    // How long a page whose renderer the runtime reports unresponsive (again every few
    // seconds while it lasts) is waited for before it is loaded again.
    unsigned unresponsive_grace_ms = 10'000;
};

class WebView2Host final : public Host {
public:
    // Prepares the calling thread as the main thread and, with web views, finds the runtime.
    // Fails when the runtime is missing (or older than the host needs).
    static Result<std::unique_ptr<WebView2Host>> open(WebView2HostOptions options);
    ~WebView2Host() override;

    // Creates the notification-area icon and window "main" from the configuration (hidden).
    // Calls from pages go to `table`.
    Status build(app::App& app, const bridge::CommandTable& table, const config::Configuration& configuration);

    // Starts the runtime and gives each window its web view on the embedded page: now, or
    // with `wait_for_shell` (a start at sign-in) when a window is first shown or the taskbar
    // is up. Failures are retried for a minute; a window that got no view then says so, with
    // a Retry button, instead of staying blank.
    void start_web_views(bool wait_for_shell);

    // Runs the message loop until an exit is requested; returns the exit code.
    int run();

    // The native window of `label` (tests); null when there is none.
    void* native_window(std::string_view label);
    // The hidden window that owns the notification-area icon (tests).
    void* tray_owner();
    // The message the notification-area icon sends to its owner (tests).
    static unsigned tray_message();

    // Host
    void emit(std::string_view event, std::string payload_json) override;
    void post_to_main(std::function<void()> work) override;
    void request_exit(int code) override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void unminimize_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    bool has_window(std::string_view label) override;
    void minimize_window(std::string_view label) override;
    void start_dragging(std::string_view label) override;
    std::optional<double> scale_factor(std::string_view label) override;
    std::optional<Monitor> current_monitor(std::string_view label) override;
    std::optional<Monitor> primary_monitor() override;
    std::optional<std::vector<Monitor>> monitors() override;
    void clear_min_size(std::string_view label) override;
    void set_logical_size(std::string_view label, double width, double height) override;
    std::optional<PhysicalSize> inner_size(std::string_view label) override;
    void set_zoom(std::string_view label, double factor) override;
    void center_window(std::string_view label) override;
    void create_widget_window(double x, double y) override;
    Status set_tray_menu(const std::vector<MenuEntry>& entries) override;
    void set_tray_checked(std::string_view id, bool checked) override;
    std::optional<bool> tray_shown() override;
    void popup_menu(std::string_view label, std::vector<MenuEntry> entries, std::optional<double> x,
                    std::optional<double> y, std::function<void(std::optional<std::string>)> done) override;
    void open_dialog(std::string_view label, const Json& options, std::function<void(Json)> done) override;
    Status open_url(std::string_view url) override;
    Status reveal_item(std::string_view path) override;

    struct Impl;

private:
    explicit WebView2Host(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace orvik::host::webview2
