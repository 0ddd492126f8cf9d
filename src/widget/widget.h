// The network-speed widget window: where it appears, showing and hiding it, and the setting
// that says whether it is wanted.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "host/host.h"
#include "app/app.h"
#include "settings/settings.h"

namespace orvik::widget {

inline constexpr double kWidth = 172;  // logical pixels
inline constexpr double kHeight = 48;
inline constexpr double kCentreX = 86;  // the centre, from the top-left corner
inline constexpr double kCentreY = 24;
inline constexpr double kFromRight = 210;  // default place, from the primary monitor's corner
inline constexpr double kFromBottom = 140;
inline constexpr double kFallbackX = 1710;
inline constexpr double kFallbackY = 940;

struct Position {
    double x = 0;
    double y = 0;
    bool operator==(const Position&) const = default;
};

// Where a new widget window goes: the saved place when its centre is on a monitor (or the
// monitors cannot be listed), else near the primary monitor's bottom-right corner, else a
// fixed place. Monitors as the host reports them (physical pixels and scale); the primary
// monitor is asked for only when needed.
Position widget_position(const std::optional<settings::WidgetPos>& saved,
                         const std::optional<std::vector<host::Monitor>>& monitors,
                         const std::function<std::optional<host::Monitor>()>& primary_monitor);

// Makes the window and the tray check mark follow `show`, leaving the setting alone.
void show_widget_window(app::App& app, bool show);
// Stores the setting (and writes settings.json), follows it, and tells every page.
void set_network_widget(app::App& app, bool visible);

}  // namespace orvik::widget
