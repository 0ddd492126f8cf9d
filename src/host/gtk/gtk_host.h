// The desktop host on Linux: GTK 3 windows with WebKitGTK web views, the notification-area
// icon (Ayatana AppIndicator), native menus and dialogs, and the single-instance guard.
// X11 only: GTK 3 cannot place windows on Wayland.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "host/host.h"
#include "app/app.h"
#include "bridge/commands.h"
#include "util/result.h"

typedef struct _GObject GObject;

namespace orvik::host::gtk {

struct GtkHostOptions {
    // Names the single-instance guard; one running instance per key. Empty: the identifier,
    // the user and the machine folder (ORVIK_MACHINE) make it up.
    std::string instance_key;
    // Windows path text of the simulated machine <-> host paths, for the native dialogs and
    // the file manager. Unset: paths pass unchanged.
    std::function<std::optional<std::string>(std::string_view)> to_host_path;
    std::function<std::optional<std::string>(std::string_view)> to_windows_path;
    // Called once when window "main" has painted its loaded page (benchmarks, smoke tests).
    std::function<void()> on_main_painted;
};

// The second launch's side of the guard: hands `args` to the instance listening under
// `instance_key` and waits for its word. False when none listens.
bool hand_over_to(const std::string& instance_key, const std::vector<std::string>& args);

class GtkHost final : public Host {
public:
    // Opens the display (forcing X11); none when there is no display.
    static std::unique_ptr<GtkHost> open(GtkHostOptions options = {});
    ~GtkHost() override;

    // The single-instance guard. True when another instance is running and has been handed
    // this launch (it brings its window forward): the caller then exits with status 0.
    // Otherwise this process becomes the running instance.
    bool hand_over_to_running_instance(const std::vector<std::string>& args);
    // The name the guard listens under.
    std::string instance_key() const;

    // Creates window "main" from the configuration (hidden), its web view on the embedded
    // page, and the notification-area icon. Calls from pages go to `table`.
    Status build(app::App& app, const bridge::CommandTable& table, const config::Configuration& configuration);

    // Runs the event loop until an exit is requested; returns the exit code.
    int run();

    // Runs `script` as the body of an async function in the page of window `label` (tests);
    // `done` gets the awaited result as JSON text, or the exception's text after "error: ".
    void evaluate(std::string_view label, std::string script, std::function<void(std::string)> done);
    // Saves a PNG of window `label`'s page; `done` gets whether it worked.
    void snapshot(std::string_view label, std::string png_path, std::function<void(bool)> done);
    // The notification-area icon (an AppIndicator), for tests that drive its menu as a
    // notification area does; null before build().
    GObject* tray_indicator();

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
    explicit GtkHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace orvik::host::gtk
