// Window and tray changes that follow a change of settings. The desktop host carries them
// out; without windows (the serve host, tests) they reach the host's defaults and do nothing.
#pragma once

#include "app/app.h"
#include "settings/settings.h"
#include "util/result.h"

namespace orvik::app {

// Shows or hides the network widget window and sets the tray menu's check mark.
void show_widget_window(App& app, bool visible);
// Rebuilds the notification-area menu in the language of `settings`.
Status build_tray_menu(App& app, const settings::Settings& settings);

}  // namespace orvik::app
