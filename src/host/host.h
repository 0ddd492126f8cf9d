// What the back end needs of the web-view framework: events to the pages, windows by label,
// the event loop. Implemented by the gtk host (a real window) and the serve host (loopback).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace orvik::host {

// A monitor as the window system reports it, in physical pixels.
struct Monitor {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t work_x = 0;  // the work area: the screen without panels and taskbar
    int32_t work_y = 0;
    uint32_t work_width = 0;
    uint32_t work_height = 0;
    double scale = 1.0;
};

struct PhysicalSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// One entry of the notification-area menu or of a pop-up menu.
struct MenuEntry {
    enum class Kind { Item, Check, Separator };
    std::string id;
    std::string text;
    Kind kind = Kind::Item;
    bool checked = false;
};

class Host {
public:
    virtual ~Host() = default;

    // Broadcasts an event to every page and back-end listener. Never waits for the main thread.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    // Runs `work` on the main thread soon; returns at once.
    virtual void post_to_main(std::function<void()> work) = 0;
    // Ends the event loop with `code`.
    virtual void request_exit(int code) = 0;

    // Window operations by label ("main", "widget"). Unknown labels are ignored; the serve
    // host has no windows and ignores them all.
    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    virtual void unminimize_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;

    // The rest is what a desktop host adds; a host without windows keeps these defaults.
    // Window work may be carried to the main thread and waited for: call without locks held.
    virtual bool has_window(std::string_view label) { (void)label; return false; }
    virtual void minimize_window(std::string_view label) { (void)label; }
    virtual void start_dragging(std::string_view label) { (void)label; }
    virtual std::optional<double> scale_factor(std::string_view label) { (void)label; return std::nullopt; }
    virtual std::optional<Monitor> current_monitor(std::string_view label) { (void)label; return std::nullopt; }
    virtual std::optional<Monitor> primary_monitor() { return std::nullopt; }
    // Every monitor; none when the list cannot be had.
    virtual std::optional<std::vector<Monitor>> monitors() { return std::nullopt; }
    virtual void clear_min_size(std::string_view label) { (void)label; }
    virtual void set_logical_size(std::string_view label, double width, double height) {
        (void)label; (void)width; (void)height;
    }
    virtual std::optional<PhysicalSize> inner_size(std::string_view label) { (void)label; return std::nullopt; }
    virtual void set_zoom(std::string_view label, double factor) { (void)label; (void)factor; }
    virtual void center_window(std::string_view label) { (void)label; }
    // Creates the network widget window at a logical position (shown, not focused).
    virtual void create_widget_window(double x, double y) { (void)x; (void)y; }

    // The notification-area menu, replaced whole; and one check mark of it.
    virtual Status set_tray_menu(const std::vector<MenuEntry>& entries) { (void)entries; return {}; }
    // Setting a check mark never runs the item's handler: only the user's choice does.
    virtual void set_tray_checked(std::string_view id, bool checked) { (void)id; (void)checked; }
    // Whether the notification area shows the program's icon, so that a hidden main window
    // can be brought back from it; none for a host without windows.
    virtual std::optional<bool> tray_shown() { return std::nullopt; }

    // Page-facing facilities. `done` runs on the main thread, once.
    // A native pop-up menu over window `label` at a logical position (or the pointer); the
    // chosen id, or none when dismissed.
    virtual void popup_menu(std::string_view label, std::vector<MenuEntry> entries, std::optional<double> x,
                            std::optional<double> y, std::function<void(std::optional<std::string>)> done) {
        (void)label; (void)entries; (void)x; (void)y;
        done(std::nullopt);
    }
    // The native open dialog: `options` as the page sent them ({directory, multiple, title,
    // defaultPath}); the reply is a path, a list of paths, or null when cancelled.
    virtual void open_dialog(std::string_view label, const Json& options, std::function<void(Json)> done) {
        (void)label; (void)options;
        done(nullptr);
    }
    // Opens a URL (already checked against the opener's scope) in the user's browser.
    virtual Status open_url(std::string_view url) {
        (void)url;
        return Error(ErrorCode::Unsupported, "opening URLs is not supported by this host");
    }
    // Shows the file's folder with the file selected.
    virtual Status reveal_item(std::string_view path) {
        (void)path;
        return Error(ErrorCode::Unsupported, "revealing files is not supported by this host");
    }
};

}  // namespace orvik::host
