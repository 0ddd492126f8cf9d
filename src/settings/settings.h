// The user's settings record, persisted as settings.json in the data folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/args.h"
#include "platform/platform.h"
#include "util/json.h"
#include "util/result.h"

namespace orvik::settings {

struct WidgetPos {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const WidgetPos&) const = default;
};

// Fields in their JSON key order: language, closeAction, launchStartup, autoUpdate,
// dupMinSize, networkWidget, widgetPos, migrateMinSize.
struct Settings {
    std::string language;
    std::string close_action = "tray";
    bool launch_startup = false;
    bool auto_update = true;
    uint64_t dup_min_size = 1048576;
    bool network_widget = false;
    std::optional<WidgetPos> widget_pos;
    uint64_t migrate_min_size = 209715200;

    bool operator==(const Settings&) const = default;
};

// A settings object as read from JSON: the fields it named. Absent ones come from the
// defaults, which need the registry, so decoding and filling are two steps.
struct SettingsFields {
    std::optional<std::string> language;
    std::optional<std::string> close_action;
    std::optional<bool> launch_startup;
    std::optional<bool> auto_update;
    std::optional<uint64_t> dup_min_size;
    std::optional<bool> network_widget;
    std::optional<std::optional<WidgetPos>> widget_pos;
    std::optional<uint64_t> migrate_min_size;

    Settings over(const Settings& defaults) const;
};

// Reads either JSON form (an object by key, or an array in field order). Throws
// bridge::TypeMismatch with the JSON reader's wording ("invalid type: ..., expected struct
// Settings", "duplicate field `language`", "invalid length 1, expected a tuple of size 2").
SettingsFields decode_settings_fields(const Json& value);
// null, or [x, y] of signed 32-bit integers; throws bridge::TypeMismatch otherwise.
std::optional<WidgetPos> read_widget_pos(const Json& value);

// The interface language for a first run: the installer's choice, else the system's.
std::string default_language(platform::Registry& registry, platform::Env& env);
// The language an "Installer Language" text names, or none when the text is unusable.
std::optional<std::string> installer_language_code(std::string_view text);
Settings default_settings(platform::Platform& platform);

// settings.json's content over `defaults`, or the reason it cannot be used.
Result<Settings> parse_settings_file(std::string_view bytes, const Settings& defaults);
// settings.json in the data folder; the defaults when it is missing, unreadable or damaged.
// Never writes.
Settings read_settings(platform::Platform& platform);
// The file form: two-space indent, keys in field order, no line break at the end.
std::string settings_file_text(const Settings& settings);
Status write_settings(platform::Platform& platform, const Settings& settings);

// The reply form of get_settings and save_settings.
Json settings_json(const Settings& settings);
std::string serialize_settings(const Settings& settings);

}  // namespace orvik::settings

namespace orvik::bridge {
template <>
struct ArgDecoder<settings::SettingsFields> {
    static settings::SettingsFields decode(const Json& value) { return settings::decode_settings_fields(value); }
};
}  // namespace orvik::bridge
