#include "system/sys_info.h"

#include <chrono>
#include <cmath>

#include "util/text.h"

namespace orvik::system {
namespace {

constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kDisplayClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
// The event-log tool can hang on a damaged log; the Overview would then never load.
constexpr std::chrono::seconds kEventQueryLimit{10};

std::optional<std::string> registry_text(platform::Registry& registry, std::string_view key, std::string_view name) {
    auto value = registry.value(platform::RegRoot::LocalMachine, key, name, platform::RegView::Native64);
    if (!value.ok() || (value->type != platform::RegType::Sz && value->type != platform::RegType::ExpandSz)) return {};
    return value->text();
}

uint32_t registry_dword(platform::Registry& registry, std::string_view key, std::string_view name) {
    auto value = registry.value(platform::RegRoot::LocalMachine, key, name, platform::RegView::Native64);
    if (!value.ok() || value->data.size() != 4) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(value->data.data());
    if (value->type == platform::RegType::Dword) return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    if (value->type == platform::RegType::DwordBigEndian)
        return b[3] | (b[2] << 8) | (b[1] << 16) | (uint32_t(b[0]) << 24);
    return 0;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string gpu_text(platform::Registry& registry) {
    auto subkeys = registry.subkeys(platform::RegRoot::LocalMachine, kDisplayClassKey, platform::RegView::Native64);
    if (!subkeys.ok()) return {};
    std::vector<std::string> names;
    for (const auto& subkey : *subkeys) {
        auto name = registry_text(registry, std::string(kDisplayClassKey) + "\\" + subkey, "DriverDesc");
        if (name) names.push_back(*name);
    }
    return join_gpu_names(names);
}

}  // namespace

std::optional<uint32_t> parse_build_number(std::string_view build) {
    if (!build.empty() && build.front() == '+') build.remove_prefix(1);
    if (build.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : build) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string windows_edition(std::string_view product_name, std::string_view build, std::string_view display_version) {
    std::string os(product_name);
    auto number = parse_build_number(build);
    if (number && *number > 21999) replace_all(os, "Windows 10", "Windows 11");
    if (!display_version.empty()) os += " " + std::string(display_version);
    return os;
}

std::string join_gpu_names(const std::vector<std::string>& driver_descriptions) {
    std::vector<std::string> kept;
    for (const auto& name : driver_descriptions) {
        std::string lower = text::unicode_lower(name);
        if (lower.find("basic display") != std::string::npos || lower.find("remote") != std::string::npos) continue;
        kept.push_back(name);
    }
    std::string joined;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0 && kept[i] == kept[i - 1]) continue;
        if (!joined.empty()) joined += " / ";
        joined += kept[i];
    }
    return joined;
}

std::optional<double> boot_seconds_from_event(std::string_view xml) {
    size_t at = xml.find("Name='BootTime'>");
    size_t marker = 16;
    if (at == std::string_view::npos) at = xml.find("Name=\"BootTime\">");
    if (at == std::string_view::npos) return std::nullopt;
    uint64_t ms = 0;
    bool any = false;
    for (size_t i = at + marker; i < xml.size() && xml[i] >= '0' && xml[i] <= '9'; ++i) {
        any = true;
        // Digits beyond what 64 bits hold do not make a real boot time; they read as very long.
        ms = ms > (UINT64_MAX - 9) / 10 ? UINT64_MAX : ms * 10 + static_cast<uint64_t>(xml[i] - '0');
    }
    if (!any || ms == 0) return std::nullopt;
    return static_cast<double>(ms) / 1000.0;
}

SystemInfo collect_sys_info(platform::Platform& platform) {
    SystemInfo info;
    auto processor = platform.sampler.processor();
    info.cpu = std::string(text::trim(processor.brand));
    info.cores = processor.logical_count;
    info.ram = platform.sampler.memory().total;

    if (platform.registry.key_exists(platform::RegRoot::LocalMachine, kCurrentVersionKey, platform::RegView::Native64)) {
        std::string product = registry_text(platform.registry, kCurrentVersionKey, "ProductName").value_or("Windows");
        std::string build = registry_text(platform.registry, kCurrentVersionKey, "CurrentBuildNumber").value_or("");
        std::string display = registry_text(platform.registry, kCurrentVersionKey, "DisplayVersion").value_or("");
        uint32_t ubr = registry_dword(platform.registry, kCurrentVersionKey, "UBR");
        info.os = windows_edition(product, build, display);
        info.os_build = build + "." + std::to_string(ubr);
    } else {
        info.os = "Windows";
    }

    info.computer = platform.env.dns_host_name();
    info.user = platform.env.get("USERNAME").value_or("");
    info.gpu = gpu_text(platform.registry);
    info.uptime = platform.sampler.uptime_ms() / 1000;

    auto events = platform.runner.run_hidden_for(
        "wevtutil",
        {"qe", "Microsoft-Windows-Diagnostics-Performance/Operational", "/q:*[System[(EventID=100)]]", "/c:1",
         "/rd:true", "/f:xml"},
        kEventQueryLimit);
    if (events.ok) info.boot_seconds = boot_seconds_from_event(events.out);

    info.drives = list_drives(platform);
    return info;
}

Json serialize_sys_info(const SystemInfo& info) {
    Json out = Json::object();
    out["computer"] = info.computer;
    out["user"] = info.user;
    out["os"] = info.os;
    out["osBuild"] = info.os_build;
    out["cpu"] = info.cpu;
    out["cores"] = info.cores;
    out["gpu"] = info.gpu;
    out["ram"] = info.ram;
    out["uptime"] = info.uptime;
    out["bootSeconds"] = info.boot_seconds && std::isfinite(*info.boot_seconds) ? Json(*info.boot_seconds) : Json(nullptr);
    Json drives = Json::array();
    for (const auto& drive : info.drives) drives.push_back(serialize_drive(drive));
    out["drives"] = std::move(drives);
    return out;
}

}  // namespace orvik::system
