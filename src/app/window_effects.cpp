#include "app/window_effects.h"

#include "tray/tray.h"
#include "widget/widget.h"

namespace orvik::app {

void show_widget_window(App& app, bool visible) { widget::show_widget_window(app, visible); }

Status build_tray_menu(App& app, const settings::Settings& settings) { return tray::build_tray_menu(app, settings); }

}  // namespace orvik::app
