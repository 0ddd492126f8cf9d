#include "host/page_calls.h"

#include <algorithm>

#include "app/main_window.h"
#include "host/updater_calls.h"
#include "platform/env.h"

namespace orvik::host {
namespace {

using bridge::Outcome;

std::optional<std::string> string_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
    return args[key].get<std::string>();
}

std::optional<double> number_arg(const Json& args, const char* key) {
    if (!args.is_object() || !args.contains(key) || !args[key].is_number()) return std::nullopt;
    return args[key].get<double>();
}

Outcome status_outcome(const Status& s) { return s.ok() ? Outcome::success() : Outcome::failure(s.error().text()); }

void window_call(app::App& app, std::string_view label, std::string_view call, const bridge::ReplyFn& reply) {
    Host& host = app.host;
    if (call == "minimize") host.minimize_window(label);
    else if (call == "hide") host.hide_window(label);
    else if (call == "show") host.show_window(label);
    else if (call == "set_focus") host.focus_window(label);
    else if (call == "start_dragging") host.start_dragging(label);
    else if (call == "close") {
        // Closing the main window hides it or quits, as the user chose; another window hides.
        if (label == "main") app::on_main_close_requested(app);
        else host.hide_window(label);
    } else if (call == "scale_factor") {
        auto scale = host.scale_factor(label);
        reply(scale ? Outcome::success(*scale) : Outcome::failure("the window's scale factor is not available"));
        return;
    } else {
        reply(Outcome::failure("window." + std::string(call) + " is not supported"));
        return;
    }
    reply(Outcome::success());
}

void framework_call(app::App& app, std::string_view label, std::string_view name, const Json& args,
                    const bridge::ReplyFn& reply) {
    std::string_view rest = name.substr(7);  // after "plugin:"
    size_t bar = rest.find('|');
    std::string_view kind = rest.substr(0, bar);
    std::string_view call = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    Host& host = app.host;

    if (kind == "window") return window_call(app, label, call, reply);
    if (kind == "event") return reply(Outcome::success());  // listening happens in the page
    if (kind == "menu" && call == "popup") {
        std::vector<MenuEntry> entries;
        if (args.is_object() && args.contains("items") && args["items"].is_array())
            for (const Json& item : args["items"]) {
                auto id = string_arg(item, "id");
                auto text = string_arg(item, "text");
                if (id && text) entries.push_back({*id, *text, MenuEntry::Kind::Item, false});
            }
        host.popup_menu(label, std::move(entries), number_arg(args, "x"), number_arg(args, "y"),
                        [reply](std::optional<std::string> chosen) {
                            reply(Outcome::success(chosen ? Json(*chosen) : Json(nullptr)));
                        });
        return;
    }
    if (kind == "dialog" && call == "open") {
        // A page in a plain browser has no window of the program's to own a dialog.
        if (!host.has_window(label)) return reply(Outcome::failure("the folder dialog is not available in the browser"));
        Json options = args.is_object() && args.contains("options") ? args["options"] : Json::object();
        host.open_dialog(label, options, [reply](Json chosen) { reply(Outcome::success(std::move(chosen))); });
        return;
    }
    if (kind == "opener" && call == "open_url")
        return reply(status_outcome(host.open_url(string_arg(args, "url").value_or(""))));
    if (kind == "opener" && call == "reveal_item_in_dir") {
        auto path = string_arg(args, "path");
        if (!path) return reply(Outcome::failure("invalid args `path` for command `reveal_item_in_dir`"));
        return reply(status_outcome(host.reveal_item(*path)));
    }
    if (kind == "path" && call == "resolve_directory") {
        if (string_arg(args, "directory") != "home") return reply(Outcome::failure("unknown directory"));
        auto home = app.platform.env.known_folder(platform::KnownFolder::Profile);
        if (!home || home->empty()) home = app.platform.env.get("USERPROFILE");
        if (home && home->empty()) home.reset();
        return reply(home ? Outcome::success(*home) : Outcome::failure("unknown path"));
    }
    if (kind == "updater") return updater_page_call(app, call, args, reply);
    reply(Outcome::failure(std::string(name) + " is not supported"));
}

}  // namespace

void dispatch_page_call(app::App& app, const bridge::CommandTable& table, const config::Capability& capability,
                        std::string_view label, std::string_view cmd, const Json& args, const bridge::ReplyFn& reply) {
    // Only the program's own windows reach anything.
    if (std::find(capability.windows.begin(), capability.windows.end(), label) == capability.windows.end())
        return reply(Outcome::failure(std::string(cmd) + " not allowed on window \"" + std::string(label) + "\""));
    if (config::is_framework_call(cmd)) {
        Status allowed = config::check_framework_call(capability, label, cmd, args);
        if (!allowed) return reply(Outcome::failure(allowed.error().text()));
        return framework_call(app, label, cmd, args, reply);
    }
    if (!table.invoke(app, cmd, args, reply)) reply(Outcome::failure(bridge::not_found_text(cmd)));
}

}  // namespace orvik::host
