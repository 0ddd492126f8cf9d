#include "winupdate/winupdate.h"

#include <mutex>

#include "util/files.h"
#include "util/text.h"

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
    return util::data_file(platform, util::DataFile::WindowsUpdateBackup);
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

// True when the value is present with the data blocking writes.
bool holds_blocking_data(platform::Registry& registry, const PolicyValue& row) {
    auto value = read_policy_value(registry, row.key, row.name);
    if (!value) return false;
    if (row.text.empty()) return value->is_number_unsigned() && value->get<uint64_t>() == row.number;
    return value->is_string() && text::iequals_ascii(value->get<std::string>(), row.text);
}

// The marker address is ours alone: where it stands, blocking wrote it.
bool marker_present(platform::Registry& registry) {
    for (const auto& row : kPolicyValues)
        if (!row.text.empty() && holds_blocking_data(registry, row)) return true;
    return false;
}

// True when the backup records the row's blocking data as the machine's own value.
bool recorded_as_own(const Backup& backup, const PolicyValue& row) {
    for (const auto& value : backup.values) {
        if (named_policy_value(value) != &row) continue;
        if (row.text.empty()) return value.value.is_number_unsigned() && value.value.get<uint64_t>() == row.number;
        return value.value.is_string() && text::iequals_ascii(value.value.get<std::string>(), row.text);
    }
    return false;
}

// Blocked while any value holds what blocking wrote and is not the machine's own: the marker
// anywhere, or, while a backup exists (a restore not finished), any of the twelve.
bool blocking_present(platform::Registry& registry, const std::optional<Backup>& backup) {
    if (marker_present(registry)) return true;
    if (!backup) return false;
    for (const auto& row : kPolicyValues)
        if (holds_blocking_data(registry, row) && !recorded_as_own(*backup, row)) return true;
    return false;
}

// The service start a restore gives: the recorded one unless it was "disabled", else the default.
ServiceStart restored_start(const DefaultServiceStart& service, const std::optional<Backup>& backup) {
    if (backup)
        for (const auto& recorded : backup->services)
            if (recorded.name == service.name) return recorded.start.start != 4 ? recorded.start : service.start;
    return service.start;
}

// The block direction.
Result<WinUpdateStatus> block(platform::Platform& platform) {
    // The backup records the machine's own state: an existing readable one is kept (a block
    // after a restore that did not finish would otherwise take the half-restored values as the
    // machine's own). On a machine blocked before whose backup is gone, values holding the
    // blocking data are recorded as absent.
    if (!read_backup(platform)) {
        bool blocked_before = marker_present(platform.registry);
        Backup backup;
        for (const auto& row : kPolicyValues) {
            Json own = blocked_before && holds_blocking_data(platform.registry, row)
                           ? Json(nullptr)
                           : read_policy_value(platform.registry, row.key, row.name).value_or(nullptr);
            backup.values.push_back({std::string(row.key), std::string(row.name), std::move(own)});
        }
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

// The restore direction. The backup goes only once everything it holds is back in place, so
// an interrupted or partly failed restore can be run again from the same record.
Result<WinUpdateStatus> restore(platform::Platform& platform) {
    auto backup = read_backup(platform);
    bool blocked_before = blocking_present(platform.registry, backup);
    std::vector<bool> written(kPolicyValues.size(), false);
    if (backup) {
        // The file may have been edited by hand, and restoring runs elevated: only the values
        // blocking itself writes are put back, whatever else the file names.
        for (const auto& value : backup->values) {
            const PolicyValue* row = named_policy_value(value);
            if (!row) continue;
            if (!write_policy_value(platform.registry, row->key, row->name, value.value).ok())
                return Error::other("failed");
            written[static_cast<size_t>(row - kPolicyValues.data())] = true;
        }
    }
    // What the backup does not name (everything, without one) goes where it holds the blocking
    // data of a blocked machine; a machine never blocked keeps its own policies.
    for (size_t i = 0; i < kPolicyValues.size() && blocked_before; ++i) {
        const auto& row = kPolicyValues[i];
        if (written[i] || !holds_blocking_data(platform.registry, row)) continue;
        if (!write_policy_value(platform.registry, row.key, row.name, nullptr).ok()) return Error::other("failed");
    }
    bool first = true;
    bool services_back = true;
    for (const auto& service : kDefaultStarts) {
        ServiceStart chosen = restored_start(service, backup);
        bool set = set_service_start(platform, service.name, chosen);
        if (first && !set) return Error::other("failed");
        first = false;
        // A service that refuses the change (protected on Windows) but already has the start
        // type counts as restored; one that is not installed has nothing to restore.
        if (!set) {
            auto now = read_service_start(platform.registry, service.name);
            if (now && !(*now == chosen)) services_back = false;
        }
    }
    if (services_back) (void)platform.fs.remove_file(backup_path(platform));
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
    status.blocked = blocking_present(platform.registry, read_backup(platform));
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
