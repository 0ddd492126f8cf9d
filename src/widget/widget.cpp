#include "widget/widget.h"

#include <cmath>

#include "settings/settings.h"

namespace orvik::widget {
namespace {

// A monitor's logical rectangle: left and top inside, right and bottom outside.
bool contains(const host::Monitor& m, double x, double y) {
    if (!(m.scale > 0)) return false;
    double left = m.x / m.scale;
    double top = m.y / m.scale;
    return x >= left && y >= top && x < left + m.width / m.scale && y < top + m.height / m.scale;
}

}  // namespace

Position widget_position(const std::optional<settings::WidgetPos>& saved,
                         const std::optional<std::vector<host::Monitor>>& monitors,
                         const std::function<std::optional<host::Monitor>()>& primary_monitor) {
    if (saved) {
        Position p{static_cast<double>(saved->x), static_cast<double>(saved->y)};
        if (!monitors) return p;
        for (const host::Monitor& m : *monitors)
            if (contains(m, p.x + kCentreX, p.y + kCentreY)) return p;
    }
    auto primary = primary_monitor();
    if (primary && primary->scale > 0 && std::isfinite(primary->scale))
        return {primary->width / primary->scale - kFromRight, primary->height / primary->scale - kFromBottom};
    return {kFallbackX, kFallbackY};
}

void show_widget_window(app::App& app, bool show) {
    {
        std::lock_guard<std::mutex> guard(app.state.tray_widget_checked.lock);
        app.state.tray_widget_checked.value = show;
    }
    app.host.set_tray_checked("widget", show);
    if (app.host.has_window("widget")) {
        if (show) app.host.show_window("widget");
        else app.host.hide_window("widget");
        return;
    }
    if (!show) return;
    std::optional<settings::WidgetPos> saved;
    {
        std::lock_guard<std::mutex> guard(app.state.settings.lock);
        saved = app.state.settings.value.widget_pos;
    }
    std::optional<std::vector<host::Monitor>> monitors;
    if (saved) monitors = app.host.monitors();
    Position p = widget_position(saved, monitors, [&] { return app.host.primary_monitor(); });
    app.host.create_widget_window(p.x, p.y);
}

void set_network_widget(app::App& app, bool visible) {
    {
        std::lock_guard<std::mutex> guard(app.state.settings.lock);
        app.state.settings.value.network_widget = visible;
        (void)settings::write_settings(app.platform, app.state.settings.value);
    }
    show_widget_window(app, visible);
    app.host.emit("settings-changed", "null");
}

}  // namespace orvik::widget
