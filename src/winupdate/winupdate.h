// Windows Update: its status, blocking it (after a backup of what blocking changes) and
// restoring it. The registry and winupdate-backup.json are the whole state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/json.h"
#include "util/result.h"

namespace orvik::winupdate {

struct WinUpdateStatus {
    bool enabled = true;
    bool blocked = false;
    bool service_disabled = false;
    bool operator==(const WinUpdateStatus&) const = default;
};
Json status_json(const WinUpdateStatus& status);

// The update server that blocking points Windows at: nothing listens there.
inline constexpr std::string_view kBlockMarker = "http://127.0.0.1:65535";
inline constexpr std::string_view kPolicyKey = "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate";
inline constexpr std::string_view kPolicyAuKey = "SOFTWARE\\Policies\\Microsoft\\Windows\\WindowsUpdate\\AU";

struct PolicyValue {
    std::string_view key;
    std::string_view name;
    std::string_view text;  // REG_SZ data, or empty for a DWORD
    uint32_t number;        // REG_DWORD data when `text` is empty
    Json data() const { return text.empty() ? Json(number) : Json(text); }
};
// The twelve values blocking writes, in order.
const std::array<PolicyValue, 12>& winupdate_policy_values();

struct ServiceStart {
    uint32_t start = 0;    // 2 automatic, 3 manual, 4 disabled
    uint32_t delayed = 0;  // 1 for a delayed automatic start
    bool operator==(const ServiceStart&) const = default;
};
struct DefaultServiceStart {
    std::string_view name;
    ServiceStart start;
};
// The three update services and the start types a restore without backup gives them.
const std::array<DefaultServiceStart, 3>& default_service_starts();

struct BackupValue {
    std::string key;
    std::string name;
    Json value;  // null: absent
};
struct BackupService {
    std::string name;
    ServiceStart start;
};
struct Backup {
    std::vector<BackupValue> values;
    std::vector<BackupService> services;
};
// The file form: two-space indent, no line break at the end.
std::string backup_file_text(const Backup& backup);
// The backup as the file holds it, or none when the content is not accepted.
std::optional<Backup> parse_backup(std::string_view bytes);
std::optional<Backup> read_backup(platform::Platform& platform);

// Registry primitives, all under HKEY_LOCAL_MACHINE in the 64-bit view.
std::optional<Json> read_policy_value(platform::Registry& registry, std::string_view key, std::string_view name);
// Creates the key, then writes text as REG_SZ, a non-negative integer as REG_DWORD (low 32
// bits), any other value as REG_DWORD 0; null deletes (a missing value is fine).
Status write_policy_value(platform::Registry& registry, std::string_view key, std::string_view name,
                          const Json& value);
std::optional<ServiceStart> read_service_start(platform::Registry& registry, std::string_view service);
// Through "sc config", else straight into the service's registry key.
bool set_service_start(platform::Platform& platform, std::string_view service, ServiceStart start);

WinUpdateStatus read_winupdate_status(platform::Platform& platform);
// enable = false blocks, true restores. The status read afterwards, or the error "failed".
Result<WinUpdateStatus> apply_winupdate(platform::Platform& platform, bool enable);

}  // namespace orvik::winupdate
