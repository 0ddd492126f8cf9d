// The service control manager: services are the keys under HKLM\SYSTEM\CurrentControlSet\Services
// (as on Windows); whether one runs is simulated state.
#include "platform/posix/services_posix.h"
#include "util/text.h"

namespace orvik::platform::posix {

namespace {

// The "running" flag of `name` in a {"name": {"running": bool}} table, names ignoring case.
std::optional<bool> running_in(const Json& holder, std::string_view name) {
    auto table = holder.find("services");
    if (table == holder.end() || !table->is_object()) return std::nullopt;
    for (auto& [key, entry] : table->items())
        if (text::iequals_ascii(key, name) && entry.is_object() && entry.contains("running") &&
            entry["running"].is_boolean())
            return entry["running"].get<bool>();
    return std::nullopt;
}

// Whether each service runs, state.json over machine.json, each file read once for them all.
std::vector<bool> services_running(Machine& machine, const std::vector<std::string>& names) {
    std::vector<std::optional<bool>> found(names.size());
    machine.read_state([&](const Json& state) {
        for (size_t i = 0; i < names.size(); ++i) found[i] = running_in(state, names[i]);
    });
    machine.read_config([&](const Json& config) {
        for (size_t i = 0; i < names.size(); ++i)
            if (!found[i]) found[i] = running_in(config, names[i]);
    });
    std::vector<bool> out;
    out.reserve(names.size());
    for (const auto& running : found) out.push_back(running.value_or(false));
    return out;
}

}  // namespace

bool service_running(Machine& machine, std::string_view name) {
    return services_running(machine, {std::string(name)}).front();
}

Result<std::vector<ServiceStatus>> PosixServiceManager::list() {
    auto names = TRY(m_registry.subkeys(RegRoot::LocalMachine, kServicesKey, RegView::Native64));
    std::vector<std::string> listed;
    for (const auto& name : names) {
        std::string key = std::string(kServicesKey) + "\\" + name;
        // Only Win32 services (own or shared process); a key without a type counts as one.
        auto type = m_registry.value(RegRoot::LocalMachine, key, "Type", RegView::Native64);
        if (type.ok() && type->dword() && (*type->dword() & 0x30) == 0) continue;
        listed.push_back(name);
    }
    std::vector<bool> running = services_running(m_machine, listed);
    std::vector<ServiceStatus> out;
    out.reserve(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) out.push_back(ServiceStatus{listed[i], running[i]});
    return out;
}

}  // namespace orvik::platform::posix
