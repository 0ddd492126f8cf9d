// The service control manager: services are the keys under HKLM\SYSTEM\CurrentControlSet\Services
// (as on Windows); whether one runs is simulated state.
#include "platform/posix/services_posix.h"
#include "util/text.h"

namespace orvik::platform::posix {

namespace {
constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
}

bool service_running(Machine& machine, std::string_view name) {
    auto lookup = [&](const Json& table) -> std::optional<bool> {
        if (!table.is_object()) return std::nullopt;
        for (auto& [key, entry] : table.items())
            if (text::iequals_ascii(key, name) && entry.is_object() && entry.contains("running") &&
                entry["running"].is_boolean())
                return entry["running"].get<bool>();
        return std::nullopt;
    };
    Json state = machine.state();
    if (auto it = state.find("services"); it != state.end())
        if (auto running = lookup(*it)) return *running;
    Json config = machine.config();
    if (auto it = config.find("services"); it != config.end())
        if (auto running = lookup(*it)) return *running;
    return false;
}

Result<std::vector<ServiceStatus>> PosixServiceManager::list() {
    auto names = TRY(m_registry.subkeys(RegRoot::LocalMachine, kServicesKey, RegView::Native64));
    std::vector<ServiceStatus> out;
    for (const auto& name : names) {
        std::string key = std::string(kServicesKey) + "\\" + name;
        // Only Win32 services (own or shared process); a key without a type counts as one.
        auto type = m_registry.value(RegRoot::LocalMachine, key, "Type", RegView::Native64);
        if (type.ok() && type->dword() && (*type->dword() & 0x30) == 0) continue;
        out.push_back(ServiceStatus{name, service_running(m_machine, name)});
    }
    return out;
}

}  // namespace orvik::platform::posix
