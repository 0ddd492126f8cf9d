// The commands of the windows and the program's description: show_main, quit_app,
// save_widget_pos, app_info, set_widget_visible.
#include "autostart/autostart.h"
#include "config/configuration.h"
#include "app/command_registration.h"
#include "app/main_window.h"
#include "util/files.h"
#include "widget/widget.h"
#include "winapp2/store.h"

namespace orvik::app {

void register_window_commands(bridge::CommandTable& table) {
    table.bind("show_main", [](App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app] {
            show_main_window(app);
            return bridge::Outcome::success();
        };
    });
    table.bind("quit_app", [](App& app, const bridge::CallArgs&) -> bridge::Work {
        return [&app] {
            quit_app(app);
            return bridge::Outcome::success();
        };
    });
    table.bind("save_widget_pos", [](App& app, const bridge::CallArgs& args) -> bridge::Work {
        int32_t x = args.get<int32_t>("x");
        int32_t y = args.get<int32_t>("y");
        return [&app, x, y] {
            // The widget is already where it was dragged: store and write, nothing else.
            std::lock_guard<std::mutex> guard(app.state.settings.lock);
            app.state.settings.value.widget_pos = settings::WidgetPos{x, y};
            (void)settings::write_settings(app.platform, app.state.settings.value);
            return bridge::Outcome::success();
        };
    });
    table.bind("app_info", [](App& app, const bridge::CallArgs&) -> bridge::Work {
        std::string version = config::kVersion;
        return [&app, version] {
            const winapp2::RuleStore& store = winapp2::load_rule_store(app.platform);
            Json info = Json::object();
            info["version"] = version;
            info["rulesVersion"] = store.version;
            info["rulesCount"] = static_cast<uint64_t>(store.rules.size());
            info["dataDir"] = util::data_dir(app.platform);
            // A host without windows has no close action to explain.
            if (auto shown = app.host.tray_shown()) info["trayShown"] = *shown;
            // Why Launch on Startup cannot be turned on, for the settings page to say.
            if (auto blocked = app.state.autostart_task.blocker(app.platform))
                info["startupBlocked"] = std::string(autostart::blocker_code(*blocked));
            return bridge::Outcome::success(std::move(info));
        };
    });
    table.bind("set_widget_visible", [](App& app, const bridge::CallArgs& args) -> bridge::Work {
        bool visible = args.get<bool>("visible");
        return [&app, visible] {
            widget::set_network_widget(app, visible);
            return bridge::Outcome::success();
        };
    });
}

}  // namespace orvik::app
