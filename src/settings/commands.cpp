// get_settings and save_settings.
#include <mutex>

#include "autostart/autostart.h"
#include "app/command_registration.h"
#include "app/window_effects.h"
#include "settings/settings.h"

namespace orvik::settings {
namespace {

// Whether the launch-at-sign-in task exists now.
bool autostart_task_exists(platform::Platform& platform) {
    return platform.runner.run_hidden("schtasks", {"/Query", "/TN", std::string(autostart::kTaskName)}).ok;
}

// Creates or deletes the task for a changed setting; gives the state to store.
bool apply_launch_startup(platform::Platform& platform, bool wanted) {
    if (wanted) {
        std::string exe = platform.env.exe_path();
        return autostart::create_autostart_task(platform, exe);
    }
    auto deleted =
        platform.runner.run_hidden("schtasks", {"/Delete", "/TN", std::string(autostart::kTaskName), "/F"});
    if (deleted.ok) return false;
    return autostart_task_exists(platform);
}

}  // namespace

void register_commands(bridge::CommandTable& table) {
    table.bind("get_settings", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            Settings copy = app::settings_snapshot(app.state);
            copy.launch_startup = autostart_task_exists(app.platform);
            return bridge::Outcome::success(settings_json(copy));
        };
    });

    table.bind("save_settings", [](app::App& app, const bridge::CallArgs& args) -> bridge::Work {
        SettingsFields sent = args.get<SettingsFields>("value");
        return [&app, sent = std::move(sent)]() {
            // One save at a time, so that each one's "before" is the one before it; the page
            // sends them one after another, in the order it made them.
            static std::mutex saving;
            std::lock_guard<std::mutex> one_at_a_time(saving);
            Settings old = app::settings_snapshot(app.state);
            Settings next = sent.over(default_settings(app.platform));
            next.widget_pos = old.widget_pos;  // only save_widget_pos moves the widget
            if (next.launch_startup != old.launch_startup)
                next.launch_startup = apply_launch_startup(app.platform, next.launch_startup);
            {
                std::lock_guard<std::mutex> guard(app.state.settings.lock);
                (void)write_settings(app.platform, next);
                app.state.settings.value = next;
            }
            if (next.network_widget != old.network_widget) app::show_widget_window(app, next.network_widget);
            if (next.language != old.language) (void)app::build_tray_menu(app, next);
            try {
                app.host.emit("settings-changed", "null");
            } catch (...) {
                // Nobody may be listening.
            }
            return bridge::Outcome::success(settings_json(next));
        };
    });
}

}  // namespace orvik::settings
