#include "optimizer/services.h"

#include <array>
#include <unordered_set>

#include "optimizer/startup.h"
#include "util/text.h"

namespace orvik::optimizer {
namespace {

using platform::RegRoot;
using platform::RegView;

constexpr std::array<std::string_view, 32> kProtectedServices{
    "appinfo",  "audioendpointbuilder", "bfe",          "brokerinfrastructure", "coremessagingregistrar",
    "cryptsvc", "dcomlaunch",           "dhcp",         "dnscache",             "eventlog",
    "gpsvc",    "lsm",                  "mpssvc",       "nsi",                  "plugplay",
    "power",    "profsvc",              "rpceptmapper", "rpcss",                "samss",
    "schedule", "securityhealthservice", "sens",        "sgrmbroker",           "staterepository",
    "systemeventsbroker", "trustedinstaller", "usermanager", "wdnissvc",        "windefend",
    "winmgmt",  "wscsvc"};

constexpr uint32_t kWin32ServiceTypes = 0x30;

std::string service_key(std::string_view name) { return std::string(kServicesKey) + "\\" + std::string(name); }

std::optional<uint32_t> read_number(platform::Registry& registry, const std::string& key, std::string_view name) {
    auto value = registry.value(RegRoot::LocalMachine, key, name, RegView::Native64);
    if (!value.ok()) return std::nullopt;
    return platform::registry_number(*value);
}

std::optional<std::string> read_text(platform::Registry& registry, const std::string& key, std::string_view name) {
    auto value = registry.value(RegRoot::LocalMachine, key, name, RegView::Native64);
    if (!value.ok()) return std::nullopt;
    return platform::registry_text(*value);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

Status sc_result(bool ok) { return ok ? Status{} : Status(Error::other("failed")); }

}  // namespace

Json service_item_json(const ServiceItem& item) {
    return Json{{"name", item.name},       {"display", item.display}, {"description", item.description},
                {"running", item.running}, {"start", item.start},     {"exe", item.exe},
                {"system", item.system},   {"protected", item.is_protected}};
}

bool is_protected_service(std::string_view name) {
    std::string lower = text::ascii_lower(name);
    for (auto protected_name : kProtectedServices)
        if (lower == protected_name) return true;
    return false;
}

std::string start_type(std::optional<uint32_t> start, std::optional<uint32_t> delayed) {
    if (!start || *start == 3) return "manual";
    if (*start == 4) return "disabled";
    if (*start == 2) return delayed == 1u ? "delayed" : "auto";
    return "boot";
}

std::optional<std::string_view> sc_start_mode(std::string_view start) {
    if (start == "auto") return "auto";
    if (start == "delayed") return "delayed-auto";
    if (start == "manual") return "demand";
    if (start == "disabled") return "disabled";
    return std::nullopt;
}

std::string service_exe(std::string_view image_path, std::string_view windir_lower) {
    std::string path(image_path);
    replace_all(path, "%SystemRoot%", windir_lower);
    replace_all(path, "%systemroot%", windir_lower);
    return exe_from_command(path);
}

bool is_system_exe(std::string_view exe, std::string_view windir_lower) {
    std::string lower = text::unicode_lower(exe);
    auto starts = [&](std::string_view prefix) { return lower.compare(0, prefix.size(), prefix) == 0; };
    return starts(windir_lower) || starts("\\systemroot") || starts("system32");
}

std::optional<std::string> listed_service_name(platform::Registry& registry, std::string_view name) {
    // One key directly under Services: an empty name or a path would reach another key, and a
    // NUL would end the name early for the registry but not for sc.
    if (name.empty() || name.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) return std::nullopt;
    auto names = registry.subkeys(RegRoot::LocalMachine, kServicesKey, RegView::Native64);
    if (!names.ok()) return std::nullopt;
    // The exact spelling first, then one the registry would take for it (it folds more than
    // ASCII letters: "WİnDefend" reaches WinDefend).
    std::optional<std::string> stored;
    for (const auto& candidate : *names)
        if (candidate == name) stored = candidate;
    if (!stored) {
        std::string lower = text::unicode_lower(name);
        for (const auto& candidate : *names)
            if (text::unicode_lower(candidate) == lower) {
                stored = candidate;
                break;
            }
    }
    if (!stored) return std::nullopt;
    std::string key = service_key(*stored);
    auto type = read_number(registry, key, "Type");
    if (!type || (*type & kWin32ServiceTypes) == 0) return std::nullopt;
    if (!read_text(registry, key, "ImagePath")) return std::nullopt;
    return stored;
}

bool is_listed_service(platform::Registry& registry, std::string_view name) {
    return listed_service_name(registry, name).has_value();
}

std::vector<ServiceItem> list_services(platform::Platform& platform) {
    std::unordered_set<std::string> running;
    if (auto statuses = platform.services.list(); statuses.ok())
        for (const auto& status : *statuses)
            if (status.running) running.insert(text::unicode_lower(status.name));
    std::string windir_lower = text::unicode_lower(platform.env.get("WINDIR").value_or(""));

    std::vector<ServiceItem> items;
    auto names = platform.registry.subkeys(RegRoot::LocalMachine, kServicesKey, RegView::Native64);
    if (!names.ok()) return items;
    for (const auto& name : *names) {
        std::string key = service_key(name);
        auto type = read_number(platform.registry, key, "Type");
        if (!type || (*type & kWin32ServiceTypes) == 0) continue;
        auto image_path = read_text(platform.registry, key, "ImagePath");
        if (!image_path) continue;
        ServiceItem item;
        item.name = name;
        item.start = start_type(read_number(platform.registry, key, "Start"),
                                read_number(platform.registry, key, "DelayedAutostart"));
        item.exe = service_exe(*image_path, windir_lower);
        item.system = is_system_exe(item.exe, windir_lower);
        item.display = platform.env.resolve_indirect_string(read_text(platform.registry, key, "DisplayName").value_or(name));
        item.description =
            platform.env.resolve_indirect_string(read_text(platform.registry, key, "Description").value_or(""));
        item.running = running.count(text::unicode_lower(name)) > 0;
        item.is_protected = is_protected_service(name);
        items.push_back(std::move(item));
    }
    sort_by_lowercase_label(items, [](const ServiceItem& item) -> const std::string& { return item.display; });
    return items;
}

Status change_service_start(platform::Platform& platform, std::string_view name, std::string_view start) {
    if (is_protected_service(name)) return Error::other("protected");
    auto mode = sc_start_mode(start);
    if (!mode) return Error::other("bad mode");
    // Only what the list shows: a crafted name must not reach a driver's start type. Protection
    // and sc go by the name the registry stores, whatever spelling reached it.
    auto stored = listed_service_name(platform.registry, name);
    if (!stored) return Error::other("failed");
    if (is_protected_service(*stored)) return Error::other("protected");
    return sc_result(platform.runner.run_hidden("sc", {"config", *stored, "start=", std::string(*mode)}).ok);
}

Status control_service(platform::Platform& platform, std::string_view name, bool run) {
    if (!run && is_protected_service(name)) return Error::other("protected");
    auto stored = listed_service_name(platform.registry, name);
    if (!stored) return Error::other("failed");
    if (!run && is_protected_service(*stored)) return Error::other("protected");
    return sc_result(platform.runner.run_hidden("sc", {run ? "start" : "stop", *stored}).ok);
}

}  // namespace orvik::optimizer
