#include "app/main_window.h"

#include <algorithm>
#include <cmath>

#include "app/window_effects.h"

namespace orvik::app {

double fit_factor(double work_width, double work_height, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return kMaxFit;
    double by_width = work_width / scale / kMainWidth;
    double by_height = work_height / scale / kMainHeight;
    double s;
    if (std::isnan(by_width) && std::isnan(by_height)) return kMaxFit;
    if (std::isnan(by_width)) s = by_height;
    else if (std::isnan(by_height)) s = by_width;
    else s = std::min(by_width, by_height);
    return std::clamp(s, kMinFit, kMaxFit);
}

FitTarget fit_target(const host::Monitor& monitor) {
    FitTarget t;
    t.factor = fit_factor(monitor.work_width, monitor.work_height, monitor.scale);
    t.resize = t.factor != kMaxFit;
    if (t.resize) {
        t.width = static_cast<uint32_t>(std::floor(kMainWidth * t.factor));
        t.height = static_cast<uint32_t>(std::floor(kMainHeight * t.factor));
    }
    return t;
}

void fit_main_window(host::Host& host, const host::Monitor& monitor) {
    FitTarget t = fit_target(monitor);
    if (!t.resize) return;
    double scale = monitor.scale > 0 && std::isfinite(monitor.scale) ? monitor.scale : 1.0;
    host.clear_min_size("main");
    // The window manager may adjust the first request; check and retry a little.
    for (int attempt = 0; attempt < 3; ++attempt) {
        host.set_logical_size("main", t.width, t.height);
        auto inner = host.inner_size("main");
        if (inner && std::abs(inner->height / scale - t.height) <= 1) break;
    }
    host.set_zoom("main", t.factor);
    host.center_window("main");
}

bool close_hides_to_tray(std::string_view close_action) { return close_action == "tray"; }

bool on_main_close_requested(App& app) {
    std::string action;
    {
        std::lock_guard<std::mutex> guard(app.state.settings.lock);
        action = app.state.settings.value.close_action;
    }
    // Hidden without an icon to bring it back, the window would be gone until a second launch.
    if (close_hides_to_tray(action) && app.host.tray_shown().value_or(true)) {
        app.host.hide_window("main");
        return true;
    }
    app.host.request_exit(0);
    return false;
}

void show_main_window(App& app) {
    if (!app.host.has_window("main")) return;
    app.host.unminimize_window("main");
    app.host.show_window("main");
    app.host.focus_window("main");
}

void quit_app(App& app) { app.host.request_exit(0); }

bool started_hidden(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--autostart") != args.end();
}

Status setup_windows(App& app, const std::vector<std::string>& args) {
    TRY_STATUS(build_tray_menu(app, settings_snapshot(app.state)));
    bool hidden = started_hidden(args);
    if (app.host.has_window("main")) {
        auto monitor = app.host.current_monitor("main");
        if (!monitor) monitor = app.host.primary_monitor();
        if (monitor) fit_main_window(app.host, *monitor);
        if (!hidden) app.host.show_window("main");
    }
    bool widget;
    {
        std::lock_guard<std::mutex> guard(app.state.settings.lock);
        widget = app.state.settings.value.network_widget;
    }
    if (widget) show_widget_window(app, true);
    return {};
}

}  // namespace orvik::app
