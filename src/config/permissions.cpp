#include "config/permissions.h"

#include <algorithm>

namespace orvik::config {
namespace {

struct Kind {
    const char* name;
    std::vector<const char*> calls;
};

const std::vector<Kind>& granted() {
    static const std::vector<Kind> kinds = {
        {"app",
         {"name", "version", "tauri_version", "identifier", "bundle_type", "register_listener", "remove_listener",
          "supports_multiple_windows"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
        {"menu",
         {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
          "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
          "set_accelerator", "is_checked", "set_checked", "set_icon", "set_as_windows_menu_for_nsapp",
          "set_as_help_menu_for_nsapp"}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
        {"resources", {"close"}},
        {"tray",
         {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"window",
         {// read-only
          "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
          "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
          "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top", "title",
          "theme", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
          "cursor_position", "activity_name", "scene_identifier", "internal_toggle_maximize",
          // actions
          "close", "hide", "minimize", "set_focus", "show", "start_dragging"}},
        {"dialog", {"message", "open", "save"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"updater", {"check", "download", "install", "download_and_install"}},
    };
    return kinds;
}

bool matches(std::string_view pattern, std::string_view text) {
    size_t star = pattern.find('*');
    if (star == std::string_view::npos) return pattern == text;
    // Only a trailing '*' occurs in our patterns: a prefix match.
    return text.substr(0, star) == pattern.substr(0, star) && star == pattern.size() - 1;
}

}  // namespace

Capability app_capability() {
    Capability c;
    c.windows = {"main", "widget"};
    for (const Kind& kind : granted())
        for (const char* call : kind.calls) c.framework_calls.push_back(std::string("plugin:") + kind.name + "|" + call);
    c.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    return c;
}

bool is_framework_call(std::string_view call) { return call.substr(0, 7) == "plugin:"; }

bool url_in_opener_scope(const Capability& capability, std::string_view url) {
    return std::any_of(capability.opener_scope.begin(), capability.opener_scope.end(),
                       [&](const std::string& pattern) { return matches(pattern, url); });
}

Status check_framework_call(const Capability& capability, std::string_view label, std::string_view call,
                            const Json& args) {
    auto has = [](const std::vector<std::string>& list, std::string_view item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    if (!has(capability.windows, label))
        return Error(ErrorCode::AccessDenied, std::string(call) + " not allowed on window \"" + std::string(label) + "\"");
    if (!has(capability.framework_calls, call))
        return Error(ErrorCode::AccessDenied, std::string(call) + " not allowed");
    if (call == "plugin:opener|open_url") {
        const Json* url = args.is_object() && args.contains("url") ? &args["url"] : nullptr;
        if (!url || !url->is_string()) return Error(ErrorCode::InvalidArgument, "invalid args `url` for command `open_url`");
        if (!url_in_opener_scope(capability, url->get_ref<const std::string&>()))
            return Error(ErrorCode::AccessDenied, "Not allowed to open url " + url->get<std::string>());
    }
    return {};
}

}  // namespace orvik::config
