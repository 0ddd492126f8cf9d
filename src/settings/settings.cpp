#include "settings/settings.h"

#include <array>

#include "util/files.h"
#include "util/text.h"

namespace orvik::settings {
namespace {

using bridge::ArgDecoder;
using bridge::TypeMismatch;

constexpr std::string_view kInstallerKey = "Software\\Orvik\\Orvik Cleaner";
constexpr std::string_view kInstallerValue = "Installer Language";
constexpr size_t kFieldCount = 8;
constexpr std::array<std::string_view, kFieldCount> kKeys{
    "language", "closeAction", "launchStartup", "autoUpdate",
    "dupMinSize", "networkWidget", "widgetPos", "migrateMinSize",
};

int field_index(std::string_view key) {
    for (size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i] == key) return static_cast<int>(i);
    return -1;
}

[[noreturn]] void throw_invalid_length(size_t length, std::string_view expected) {
    throw TypeMismatch("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

void set_field(SettingsFields& fields, size_t index, const Json& value) {
    switch (index) {
    case 0: fields.language = ArgDecoder<std::string>::decode(value); break;
    case 1: fields.close_action = ArgDecoder<std::string>::decode(value); break;
    case 2: fields.launch_startup = ArgDecoder<bool>::decode(value); break;
    case 3: fields.auto_update = ArgDecoder<bool>::decode(value); break;
    case 4: fields.dup_min_size = ArgDecoder<uint64_t>::decode(value); break;
    case 5: fields.network_widget = ArgDecoder<bool>::decode(value); break;
    case 6: fields.widget_pos = read_widget_pos(value); break;
    case 7: fields.migrate_min_size = ArgDecoder<uint64_t>::decode(value); break;
    default: break;
    }
}

std::string_view primary_language_code(uint32_t language_id, bool english_known) {
    switch (language_id & 0x3FF) {
    case 0x01: return "ar";
    case 0x09: return english_known ? "en" : "ug";
    case 0x1F: return "tr";
    default: return "ug";
    }
}

}  // namespace

Settings SettingsFields::over(const Settings& defaults) const {
    Settings out = defaults;
    if (language) out.language = *language;
    if (close_action) out.close_action = *close_action;
    if (launch_startup) out.launch_startup = *launch_startup;
    if (auto_update) out.auto_update = *auto_update;
    if (dup_min_size) out.dup_min_size = *dup_min_size;
    if (network_widget) out.network_widget = *network_widget;
    if (widget_pos) out.widget_pos = *widget_pos;
    if (migrate_min_size) out.migrate_min_size = *migrate_min_size;
    return out;
}

std::optional<WidgetPos> read_widget_pos(const Json& value) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_array()) bridge::throw_invalid_type(value, "a tuple of size 2");
    // Elements are read in order, so a bad x is reported before a missing y.
    WidgetPos pos;
    if (value.size() < 1) throw_invalid_length(0, "a tuple of size 2");
    pos.x = ArgDecoder<int32_t>::decode(value[0]);
    if (value.size() < 2) throw_invalid_length(1, "a tuple of size 2");
    pos.y = ArgDecoder<int32_t>::decode(value[1]);
    if (value.size() > 2) throw_invalid_length(value.size(), "fewer elements in array");
    return pos;
}

SettingsFields decode_settings_fields(const Json& value) {
    SettingsFields fields;
    if (value.is_object()) {
        std::array<bool, kFieldCount> seen{};
        for (const auto& [key, member] : value.items()) {
            int index = field_index(key);
            if (index < 0) continue;  // unknown keys are skipped with whatever they hold
            if (seen[static_cast<size_t>(index)]) throw TypeMismatch("duplicate field `" + key + "`");
            seen[static_cast<size_t>(index)] = true;
            set_field(fields, static_cast<size_t>(index), member);
        }
        return fields;
    }
    if (value.is_array()) {
        for (size_t i = 0; i < value.size() && i < kFieldCount; ++i) set_field(fields, i, value[i]);
        if (value.size() > kFieldCount) throw_invalid_length(value.size(), "fewer elements in array");
        return fields;
    }
    bridge::throw_invalid_type(value, "struct Settings");
}

std::optional<std::string> installer_language_code(std::string_view raw) {
    std::string_view digits = text::trim(raw);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<uint32_t>(c - '0');
        if (number > 65535) return std::nullopt;
    }
    return std::string(primary_language_code(number, true));
}

std::string default_language(platform::Registry& registry, platform::Env& env) {
    auto value = registry.value(platform::RegRoot::CurrentUser, kInstallerKey, kInstallerValue,
                                platform::RegView::Native64);
    if (value.ok() && value->is_string()) {
        if (auto code = installer_language_code(value->text())) return *code;
    }
    // The system's table has no English: an English Windows without the installer's choice
    // starts in Uyghur.
    return std::string(primary_language_code(env.user_ui_language(), false));
}

Settings default_settings(platform::Platform& platform) {
    Settings settings;
    settings.language = default_language(platform.registry, platform.env);
    return settings;
}

Result<Settings> parse_settings_file(std::string_view bytes, const Settings& defaults) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    Json value = TRY(parse_json_keeping_duplicates(bytes));
    try {
        return decode_settings_fields(value).over(defaults);
    } catch (const TypeMismatch& mismatch) {
        return Error(ErrorCode::InvalidArgument, mismatch.what());
    }
}

Settings read_settings(platform::Platform& platform) {
    Settings defaults = default_settings(platform);
    auto bytes = platform.fs.read_file(util::data_file(platform, util::DataFile::Settings));
    if (!bytes.ok()) return defaults;
    auto parsed = parse_settings_file(*bytes, defaults);
    return parsed.ok() ? std::move(parsed).value() : defaults;
}

Json settings_json(const Settings& settings) {
    Json out = Json::object();
    out["language"] = settings.language;
    out["closeAction"] = settings.close_action;
    out["launchStartup"] = settings.launch_startup;
    out["autoUpdate"] = settings.auto_update;
    out["dupMinSize"] = settings.dup_min_size;
    out["networkWidget"] = settings.network_widget;
    out["widgetPos"] = settings.widget_pos ? Json::array({settings.widget_pos->x, settings.widget_pos->y})
                                           : Json(nullptr);
    out["migrateMinSize"] = settings.migrate_min_size;
    return out;
}

std::string serialize_settings(const Settings& settings) {
    return settings_json(settings).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string settings_file_text(const Settings& settings) { return to_pretty_json(settings_json(settings)); }

Status write_settings(platform::Platform& platform, const Settings& settings) {
    return util::write_atomic(platform.fs, util::data_file(platform, util::DataFile::Settings),
                              settings_file_text(settings));
}

}  // namespace orvik::settings
