// get_settings and save_settings.
#include <mutex>

#include "autostart/autostart.h"
#include "app/command_registration.h"
#include "app/window_effects.h"
#include "config/configuration.h"
#include "settings/settings.h"

namespace orvik::settings {

void register_commands(bridge::CommandTable& table) {
    table.bind("get_settings", [](app::App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app]() {
            Settings copy = app::settings_snapshot(app.state);
            // The task, not the stored value, says whether the program starts at sign-in.
            copy.launch_startup = app.state.autostart_task.get(app.platform);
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
            // Decided against the task itself: the stored value may disagree with it (a crash
            // while turning it on, a settings file moved aside or restored).
            bool wanted = next.launch_startup;
            std::optional<autostart::Blocker> refused;
            next.launch_startup = autostart::set_launch_at_sign_in(app.platform, wanted, config::kVersion, &refused);
            app.state.autostart_task.set(app.platform, next.launch_startup);
            if (wanted) app.state.autostart_task.tried(refused);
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
