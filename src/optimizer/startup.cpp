#include "optimizer/startup.h"

#include <algorithm>

#include <array>

namespace orvik::optimizer {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegView;

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// FILETIME of 1970-01-01 00:00 UTC.
constexpr uint64_t kUnixEpochFiletime = 116444736000000000ull;

struct RunSource {
    std::string_view name;
    RegRoot root;
    RegView view;
};
constexpr std::array<RunSource, 3> kRunSources{{
    {"user", RegRoot::CurrentUser, RegView::Native64},
    {"machine", RegRoot::LocalMachine, RegView::Native64},
    {"machine32", RegRoot::LocalMachine, RegView::Wow64_32},
}};

struct FolderSource {
    std::string_view name;
    std::string_view variable;
    std::string_view tail;  // the two differ in the case of "StartUp", as Windows spells them
};
constexpr std::array<FolderSource, 2> kFolderSources{{
    {"user_folder", "APPDATA", "Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
    {"common_folder", "PROGRAMDATA", "Microsoft\\Windows\\Start Menu\\Programs\\StartUp"},
}};

bool entry_enabled(platform::Registry& registry, const ApprovalPlace& place, std::string_view entry) {
    auto value = registry.value(place.root, place.key, entry, RegView::Native64);
    return !(value.ok() && approval_is_off(value->data));
}

uint64_t little_endian(std::string_view data) {
    uint64_t number = 0;
    for (size_t i = data.size(); i-- > 0;) number = number << 8 | static_cast<unsigned char>(data[i]);
    return number;
}

// The file name without its last extension ("" when the only dot is the first character).
std::string name_without_extension(std::string_view file_name) {
    size_t dot = file_name.rfind('.');
    return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

void add_run_entries(platform::Platform& platform, const RunSource& source, std::vector<StartupItem>& items) {
    auto values = platform.registry.values(source.root, kRunKey, source.view);
    if (!values.ok()) return;
    auto place = *approval_place(source.name);
    for (const auto& value : *values) {
        if (static_cast<uint32_t>(value.type) > static_cast<uint32_t>(RegType::Qword)) continue;
        StartupItem item;
        item.id = std::string(source.name) + "::" + value.name;
        item.name = value.name;
        item.command = registry_value_text(value);
        item.exe = exe_from_command(item.command);
        item.source = std::string(source.name);
        item.enabled = entry_enabled(platform.registry, place, value.name);
        items.push_back(std::move(item));
    }
}

void add_folder_entries(platform::Platform& platform, const FolderSource& source, std::vector<StartupItem>& items) {
    auto base = platform.env.get(source.variable);
    if (!base) return;
    std::string folder = *base;
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder.push_back('\\');
    folder += source.tail;
    auto entries = platform.fs.list(folder);
    if (!entries.ok()) return;
    auto place = *approval_place(source.name);
    for (const auto& entry : *entries) {
        if (text::iequals_ascii(entry.name, "desktop.ini")) continue;
        StartupItem item;
        item.id = std::string(source.name) + "::" + entry.name;
        item.name = name_without_extension(entry.name);
        item.command = folder + "\\" + entry.name;
        item.exe = item.command;
        item.source = std::string(source.name);
        item.enabled = entry_enabled(platform.registry, place, entry.name);
        items.push_back(std::move(item));
    }
}

}  // namespace

Json startup_item_json(const StartupItem& item) {
    return Json{{"id", item.id},         {"name", item.name},     {"command", item.command},
                {"exe", item.exe},       {"source", item.source}, {"enabled", item.enabled}};
}

std::optional<ApprovalPlace> approval_place(std::string_view source) {
    auto place = [](RegRoot root, std::string_view subkey) {
        return ApprovalPlace{root, std::string(kApprovedKey) + "\\" + std::string(subkey)};
    };
    if (source == "user") return place(RegRoot::CurrentUser, "Run");
    if (source == "machine") return place(RegRoot::LocalMachine, "Run");
    if (source == "machine32") return place(RegRoot::LocalMachine, "Run32");
    if (source == "user_folder") return place(RegRoot::CurrentUser, "StartupFolder");
    if (source == "common_folder") return place(RegRoot::LocalMachine, "StartupFolder");
    return std::nullopt;
}

std::optional<StartupTarget> parse_startup_id(std::string_view id) {
    size_t split = id.find("::");
    if (split == std::string_view::npos) return std::nullopt;
    auto place = approval_place(id.substr(0, split));
    if (!place) return std::nullopt;
    return StartupTarget{std::move(*place), std::string(id.substr(split + 2))};
}

std::string approval_value(bool enabled, int64_t unix_seconds) {
    std::string data(12, '\0');
    data[0] = enabled ? 2 : 3;
    uint64_t time = enabled ? 0 : static_cast<uint64_t>(unix_seconds) * 10000000ull + kUnixEpochFiletime;
    for (size_t i = 0; i < 8; ++i) data[4 + i] = static_cast<char>(time >> (8 * i) & 0xFF);
    return data;
}

bool approval_is_off(std::string_view data) { return !data.empty() && (static_cast<unsigned char>(data[0]) & 1) != 0; }

std::string exe_from_command(std::string_view command) {
    std::string_view text = text::trim_white_space(command);
    if (text.empty()) return {};
    if (text.front() == '"') {
        std::string_view rest = text.substr(1);
        return std::string(rest.substr(0, rest.find('"')));
    }
    size_t exe = text::ascii_lower(text).find(".exe");
    if (exe != std::string::npos) return std::string(text.substr(0, exe + 4));
    return std::string(text.substr(0, text.find(' ')));
}

std::string registry_value_text(const platform::RegValue& value) {
    if (auto text = platform::registry_text(value)) return *text;
    if (value.type == RegType::Dword && value.data.size() == 4) return std::to_string(little_endian(value.data));
    if (value.type == RegType::Qword && value.data.size() == 8) return std::to_string(little_endian(value.data));
    std::string out = "[";
    for (size_t i = 0; i < value.data.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned char>(value.data[i]));
    }
    return out + "]";
}

std::vector<StartupItem> list_startup_items(platform::Platform& platform) {
    std::vector<StartupItem> items;
    for (const auto& source : kRunSources) add_run_entries(platform, source, items);
    for (const auto& source : kFolderSources) add_folder_entries(platform, source, items);
    sort_by_lowercase_label(items, [](const StartupItem& item) -> const std::string& { return item.name; });
    return items;
}

Status startup_set(platform::Platform& platform, std::string_view id, bool enabled) {
    auto target = parse_startup_id(id);
    if (!target) return Error::other("bad id");
    // Only an entry the list shows: a crafted id must not write an approval value of any name.
    auto listed = list_startup_items(platform);
    if (std::none_of(listed.begin(), listed.end(), [&](const StartupItem& item) { return item.id == id; }))
        return Error::other("bad id");
    int64_t unix_seconds = platform.clock.unix_ms() / 1000;
    return platform.registry.set_value(
        target->place.root, target->place.key,
        platform::RegValue::binary(target->entry, approval_value(enabled, unix_seconds)), RegView::Native64);
}

}  // namespace orvik::optimizer
