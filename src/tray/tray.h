// The notification-area icon's menu, in the four languages, and its handlers.
#pragma once

#include <string_view>
#include <vector>

#include "host/host.h"
#include "app/app.h"
#include "settings/settings.h"
#include "util/result.h"

namespace orvik::tray {

inline constexpr std::string_view kTooltip = "Orvik Cleaner";
inline constexpr std::string_view kSmartScanEvent = "tray-smart-scan";

// The menu for a language ("ug", "ar", "tr"; anything else English): open, scan, the widget
// check item, a separator, quit.
std::vector<host::MenuEntry> tray_menu_entries(std::string_view language, bool widget_checked);

// Builds the menu for `settings`, records its check mark and hands it to the host.
Status build_tray_menu(app::App& app, const settings::Settings& settings);

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

// A click on the icon: the left button, released, brings the main window forward.
void on_tray_icon_event(app::App& app, MouseButton button, ButtonState state);
// A menu item was chosen.
void on_tray_menu_event(app::App& app, std::string_view id);

}  // namespace orvik::tray
