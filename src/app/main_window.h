// The main window's life: fitting it to the monitor, showing it, what closing it does, and
// the window part of the setup step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "app/app.h"
#include "util/result.h"

namespace orvik::app {

inline constexpr double kMainWidth = 1100;  // logical pixels
inline constexpr double kMainHeight = 780;
inline constexpr double kMinFit = 0.6;
inline constexpr double kMaxFit = 1.0;

// The factor that fits 1100 x 780 logical pixels into a work area of physical pixels at
// `scale`, clamped to 0.6..1. A scale that is zero, negative or not a number says nothing
// about the monitor, so the window keeps its size (factor 1).
double fit_factor(double work_width, double work_height, double scale);

struct FitTarget {
    double factor = 1.0;
    bool resize = false;  // false: keep the configured size and position
    uint32_t width = 1100;  // logical pixels
    uint32_t height = 780;
};
FitTarget fit_target(const host::Monitor& monitor);

// Resizes, zooms and centres window "main" for `monitor`; every failure is ignored.
void fit_main_window(host::Host& host, const host::Monitor& monitor);

// Closing the main window hides it only for the close action "tray" (exact text).
bool close_hides_to_tray(std::string_view close_action);
// The main window was asked to close: hides it (true: the close is prevented) or asks the
// program to exit with code 0 (false). Where the host shows no tray icon, closing exits
// whatever the close action says.
bool on_main_close_requested(App& app);

// Restores, shows and focuses window "main"; nothing when it does not exist.
void show_main_window(App& app);
// Ends the program with exit code 0.
void quit_app(App& app);

// Whether the program was started hidden ("--autostart" as a whole argument).
bool started_hidden(const std::vector<std::string>& args);

// The windows part of the setup step: the notification-area menu, the fitted main window
// (shown unless started hidden) and the widget when the user enabled it. Fails when the
// notification-area menu cannot be built.
Status setup_windows(App& app, const std::vector<std::string>& args);

}  // namespace orvik::app
