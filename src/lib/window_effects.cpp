#include "lib/window_effects.h"

namespace orvik::lib {

// FIXME: the widget window and the tray menu.
void show_widget_window(App& app, bool visible) {
    (void)app;
    (void)visible;
}

Status build_tray_menu(App& app, const settings::Settings& settings) {
    (void)app;
    (void)settings;
    return {};
}

}  // namespace orvik::lib
