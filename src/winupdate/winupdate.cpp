#include "winupdate/winupdate.h"

#include <mutex>

#include "util/files.h"
#include "util/text.h"
#include "util/winpath.h"

namespace orvik::winupdate {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using platform::RegView;

constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr ServiceStart kDisabled{4, 0};

const std::array<PolicyValue, 12> kPolicyValues{{
    {kPolicyKey, "WUServer", kBlockMarker, 0},
    {kPolicyKey, "WUStatusServer", kBlockMarker, 0},
    {kPolicyKey, "UpdateServiceUrlAlternate", kBlockMarker, 0},
    {kPolicyKey, "DoNotConnectToWindowsUpdateInternetLocations", {}, 1},
    {kPolicyKey, "SetDisableUXWUAccess", {}, 1},
    {kPolicyKey, "DisableDualScan", {}, 1},
    {kPolicyKey, "SetPolicyDrivenUpdateSourceForFeatureUpdates", {}, 1},
    {kPolicyKey, "SetPolicyDrivenUpdateSourceForQualityUpdates", {}, 1},
    {kPolicyKey, "SetPolicyDrivenUpdateSourceForDriverUpdates", {}, 1},
    {kPolicyKey, "SetPolicyDrivenUpdateSourceForOtherUpdates", {}, 1},
    {kPolicyAuKey, "UseWUServer", {}, 1},
    {kPolicyAuKey, "NoAutoUpdate", {}, 1},
}};

const std::array<DefaultServiceStart, 3> kDefaultStarts{{
    {"wuauserv", {3, 0}},
    {"UsoSvc", {2, 1}},
    {"WaaSMedicSvc", {3, 0}},
}};

std::string service_key(std::string_view service) { return std::string(kServicesKey) + std::string(service); }

std::optional<uint32_t> read_number(platform::Registry& registry, std::string_view key, std::string_view name) {
    auto value = registry.value(RegRoot::LocalMachine, key, name, RegView::Native64);
    if (!value.ok()) return std::nullopt;
    return platform::registry_number(*value);
}

std::string backup_path(platform::Platform& platform) {
    return winpath::join(util::data_dir(platform), kBackupFileName);
}

// The row of the policy table that a backup triple names, matched as the registry matches
// names (ASCII letters in any case); none for anything blocking never wrote.
const PolicyValue* named_policy_value(const BackupValue& value) {
    for (const auto& row : kPolicyValues)
        if (text::iequals_ascii(row.key, value.key) && text::iequals_ascii(row.name, value.name)) return &row;
    return nullptr;
}

bool is_u32(const Json& value) {
    return value.is_number_unsigned() && value.get<uint64_t>() <= 0xFFFFFFFFull;
}

std::optional<std::vector<BackupValue>> parse_values(const Json& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<BackupValue> out;
    for (const auto& triple : list) {
        if (!triple.is_array() || triple.size() != 3 || !triple[0].is_string() || !triple[1].is_string())
            return std::nullopt;
        out.push_back({triple[0].get<std::string>(), triple[1].get<std::string>(), triple[2]});
    }
    return out;
}

std::optional<std::vector<BackupService>> parse_services(const Json& list) {
    if (!list.is_array()) return std::nullopt;
    std::vector<BackupService> out;
    for (const auto& triple : list) {
        if (!triple.is_array() || triple.size() != 3 || !triple[0].is_string() || !is_u32(triple[1]) ||
            !is_u32(triple[2]))
            return std::nullopt;
        out.push_back({triple[0].get<std::string>(),
                       {static_cast<uint32_t>(triple[1].get<uint64_t>()), static_cast<uint32_t>(triple[2].get<uint64_t>())}});
    }
    return out;
}

// The block direction.
Result<WinUpdateStatus> block(platform::Platform& platform) {
    if (!read_winupdate_status(platform).blocked) {
        // Only the first block records the machine's own state; later ones keep that record.
        Backup backup;
        for (const auto& row : kPolicyValues)
            backup.values.push_back({std::string(row.key), std::string(row.name),
                                     read_policy_value(platform.registry, row.key, row.name).value_or(nullptr)});
        for (const auto& service : kDefaultStarts)
            if (auto start = read_service_start(platform.registry, service.name))
                backup.services.push_back({std::string(service.name), *start});
        if (!util::write_atomic(platform.fs, backup_path(platform), backup_file_text(backup)).ok())
            return Error::other("failed");
    }
    for (const auto& row : kPolicyValues)
        if (!write_policy_value(platform.registry, row.key, row.name, row.data()).ok()) return Error::other("failed");
    for (const auto& service : kDefaultStarts) (void)set_service_start(platform, service.name, kDisabled);
    (void)platform.runner.run_hidden("sc", {"stop", "UsoSvc"});
    (void)platform.runner.run_hidden("sc", {"stop", "wuauserv"});
    return read_winupdate_status(platform);
}

// The restore direction.
Result<WinUpdateStatus> restore(platform::Platform& platform) {
    if (auto backup = read_backup(platform)) {
        // The file may have been edited by hand, and restoring runs elevated: only the values
        // blocking itself writes are put back, whatever else the file names.
        for (const auto& value : backup->values) {
            const PolicyValue* row = named_policy_value(value);
            if (!row) continue;
            if (!write_policy_value(platform.registry, row->key, row->name, value.value).ok())
                return Error::other("failed");
        }
        bool first = true;
        for (const auto& service : kDefaultStarts) {
            ServiceStart chosen = service.start;
            for (const auto& recorded : backup->services) {
                if (recorded.name != service.name) continue;
                if (recorded.start.start != 4) chosen = recorded.start;
                break;
            }
            bool set = set_service_start(platform, service.name, chosen);
            if (first && !set) return Error::other("failed");
            first = false;
        }
    } else {
        if (read_winupdate_status(platform).blocked) {
            for (const auto& row : kPolicyValues)
                if (!write_policy_value(platform.registry, row.key, row.name, nullptr).ok())
                    return Error::other("failed");
        }
        bool first = true;
        for (const auto& service : kDefaultStarts) {
            bool set = set_service_start(platform, service.name, service.start);
            if (first && !set) return Error::other("failed");
            first = false;
        }
    }
    (void)platform.fs.remove_file(backup_path(platform));
    return read_winupdate_status(platform);
}

}  // namespace

Json status_json(const WinUpdateStatus& status) {
    Json out = Json::object();
    out["enabled"] = status.enabled;
    out["blocked"] = status.blocked;
    out["serviceDisabled"] = status.service_disabled;
    return out;
}

const std::array<PolicyValue, 12>& winupdate_policy_values() { return kPolicyValues; }
const std::array<DefaultServiceStart, 3>& default_service_starts() { return kDefaultStarts; }

std::string backup_file_text(const Backup& backup) {
    Json values = Json::array();
    for (const auto& value : backup.values) values.push_back(Json::array({value.key, value.name, value.value}));
    Json services = Json::array();
    for (const auto& service : backup.services)
        services.push_back(Json::array({service.name, service.start.start, service.start.delayed}));
    Json file = Json::object();
    file["values"] = std::move(values);
    file["services"] = std::move(services);
    return to_pretty_json(file);
}

std::optional<Backup> parse_backup(std::string_view bytes) {
    auto parsed = parse_json_keeping_duplicates(bytes);
    if (!parsed.ok()) return std::nullopt;
    const Json& root = *parsed;
    const Json* values = nullptr;
    const Json* services = nullptr;
    if (root.is_object()) {
        for (const auto& [key, member] : root.items()) {
            const Json** slot = key == "values" ? &values : key == "services" ? &services : nullptr;
            if (!slot) continue;
            if (*slot) return std::nullopt;  // named twice
            *slot = &member;
        }
    } else if (root.is_array() && root.size() == 2) {
        values = &root[0];
        services = &root[1];
    }
    if (!values || !services) return std::nullopt;
    auto value_list = parse_values(*values);
    auto service_list = parse_services(*services);
    if (!value_list || !service_list) return std::nullopt;
    return Backup{std::move(*value_list), std::move(*service_list)};
}

std::optional<Backup> read_backup(platform::Platform& platform) {
    auto bytes = platform.fs.read_file(backup_path(platform));
    if (!bytes.ok()) return std::nullopt;
    return parse_backup(*bytes);
}

std::optional<Json> read_policy_value(platform::Registry& registry, std::string_view key, std::string_view name) {
    auto value = registry.value(RegRoot::LocalMachine, key, name, RegView::Native64);
    if (!value.ok()) return std::nullopt;
    if (auto number = platform::registry_number(*value)) return Json(*number);
    if (auto text = platform::registry_text(*value)) return Json(*text);
    return std::nullopt;
}

Status write_policy_value(platform::Registry& registry, std::string_view key, std::string_view name,
                          const Json& value) {
    TRY_STATUS(registry.create_key(RegRoot::LocalMachine, key, RegView::Native64));
    if (value.is_null()) {
        auto deleted = registry.delete_value(RegRoot::LocalMachine, key, name, RegView::Native64);
        if (!deleted.ok() && deleted.error().is(ErrorCode::NotFound)) return {};
        return deleted;
    }
    RegValue data = value.is_string() ? RegValue::string(std::string(name), value.get<std::string>())
                    : value.is_number_unsigned()
                        ? RegValue::dword_value(std::string(name), static_cast<uint32_t>(value.get<uint64_t>()))
                        : RegValue::dword_value(std::string(name), 0);
    return registry.set_value(RegRoot::LocalMachine, key, data, RegView::Native64);
}

std::optional<ServiceStart> read_service_start(platform::Registry& registry, std::string_view service) {
    std::string key = service_key(service);
    auto start = read_number(registry, key, "Start");
    if (!start) return std::nullopt;
    return ServiceStart{*start, read_number(registry, key, "DelayedAutostart").value_or(0)};
}

bool set_service_start(platform::Platform& platform, std::string_view service, ServiceStart start) {
    std::string_view mode = start.start == 4                          ? "disabled"
                            : start.start == 2 && start.delayed == 1 ? "delayed-auto"
                            : start.start == 2                        ? "auto"
                                                                      : "demand";
    if (platform.runner.run_hidden("sc", {"config", std::string(service), "start=", std::string(mode)}).ok)
        return true;
    // sc refused: write the start type into the service's own key, which must exist.
    std::string key = service_key(service);
    if (!platform.registry.key_exists(RegRoot::LocalMachine, key, RegView::Native64)) return false;
    if (!platform.registry.set_value(RegRoot::LocalMachine, key, RegValue::dword_value("Start", start.start),
                                     RegView::Native64)
             .ok())
        return false;
    if (start.start == 2 &&
        !platform.registry
             .set_value(RegRoot::LocalMachine, key, RegValue::dword_value("DelayedAutostart", start.delayed),
                        RegView::Native64)
             .ok())
        return false;
    return true;
}

WinUpdateStatus read_winupdate_status(platform::Platform& platform) {
    WinUpdateStatus status;
    auto server = read_policy_value(platform.registry, kPolicyKey, "WUServer");
    status.blocked = server && server->is_string() && text::iequals_ascii(server->get<std::string>(), kBlockMarker);
    auto start = read_service_start(platform.registry, "wuauserv");
    status.service_disabled = start && start->start == 4;
    status.enabled = !(status.blocked || status.service_disabled);
    return status;
}

Result<WinUpdateStatus> apply_winupdate(platform::Platform& platform, bool enable) {
    // Two overlapping switches would interleave their registry writes and backup.
    static std::mutex serial;
    std::lock_guard<std::mutex> guard(serial);
    return enable ? restore(platform) : block(platform);
}

}  // namespace orvik::winupdate
