// A host with windows, monitors and a tray, recording what the back end asks of it.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "host/host.h"

namespace orvik::testing {

class FakeWindowHost final : public host::Host {
public:
    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(std::string(event) + " " + payload_json);
    }
    void post_to_main(std::function<void()> work) override { work(); }
    void request_exit(int code) override { log("exit " + std::to_string(code)); }
    void show_window(std::string_view label) override { log("show " + std::string(label)); }
    void hide_window(std::string_view label) override { log("hide " + std::string(label)); }
    void unminimize_window(std::string_view label) override { log("unminimize " + std::string(label)); }
    void focus_window(std::string_view label) override { log("focus " + std::string(label)); }
    bool has_window(std::string_view label) override { return windows.count(std::string(label)) > 0; }
    void minimize_window(std::string_view label) override { log("minimize " + std::string(label)); }
    void start_dragging(std::string_view label) override { log("drag " + std::string(label)); }
    std::optional<double> scale_factor(std::string_view) override { return scale; }
    std::optional<host::Monitor> current_monitor(std::string_view) override { return current; }
    std::optional<host::Monitor> primary_monitor() override {
        ++primary_queries;
        return primary;
    }
    std::optional<std::vector<host::Monitor>> monitors() override { return all_monitors; }
    void clear_min_size(std::string_view label) override { log("clear-min " + std::string(label)); }
    void set_logical_size(std::string_view label, double w, double h) override {
        std::ostringstream s;
        s << "size " << label << " " << w << "x" << h;
        log(s.str());
        last_size = {w, h};
    }
    std::optional<host::PhysicalSize> inner_size(std::string_view label) override {
        log("inner " + std::string(label));
        if (inner_fails) return std::nullopt;
        double sf = current && current->scale > 0 ? current->scale : 1;
        double h = last_size.second + inner_height_error;
        return host::PhysicalSize{static_cast<uint32_t>(last_size.first * sf), static_cast<uint32_t>(h * sf)};
    }
    void set_zoom(std::string_view label, double factor) override {
        std::ostringstream s;
        s << "zoom " << label << " " << factor;
        log(s.str());
    }
    void center_window(std::string_view label) override { log("center " + std::string(label)); }
    void create_widget_window(double x, double y) override {
        std::ostringstream s;
        s << "create widget " << x << "," << y;
        log(s.str());
        windows.insert("widget");
    }
    Status set_tray_menu(const std::vector<host::MenuEntry>& entries) override {
        if (tray_fails) return Error::other("no tray");
        tray = entries;
        log("tray-menu");
        return {};
    }
    void set_tray_checked(std::string_view id, bool checked) override {
        log("check " + std::string(id) + " " + (checked ? "on" : "off"));
    }
    std::optional<bool> tray_shown() override { return shown_in_tray; }
    void popup_menu(std::string_view, std::vector<host::MenuEntry> entries, std::optional<double>,
                    std::optional<double>, std::function<void(std::optional<std::string>)> done) override {
        popup = entries;
        done(popup_choice);
    }
    Status open_url(std::string_view url) override {
        log("open " + std::string(url));
        return {};
    }

    void log(std::string s) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back(std::move(s));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        auto out = std::move(calls);
        calls.clear();
        return out;
    }

    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::string> events;
    std::set<std::string> windows{"main"};
    std::optional<host::Monitor> current;
    std::optional<host::Monitor> primary;
    std::optional<std::vector<host::Monitor>> all_monitors;
    std::optional<double> scale = 1.0;
    std::pair<double, double> last_size{1100, 780};
    double inner_height_error = 0;
    bool inner_fails = false;
    bool tray_fails = false;
    std::optional<bool> shown_in_tray;
    int primary_queries = 0;
    std::vector<host::MenuEntry> tray;
    std::vector<host::MenuEntry> popup;
    std::optional<std::string> popup_choice;
};

inline host::Monitor monitor_with_work_area(uint32_t w, uint32_t h, double scale) {
    host::Monitor m;
    m.width = w;
    m.height = h;
    m.work_width = w;
    m.work_height = h;
    m.scale = scale;
    return m;
}

}  // namespace orvik::testing
