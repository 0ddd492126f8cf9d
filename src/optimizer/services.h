// Windows services: listed from the Services key and the service manager, changed through sc.
// A fixed set of services Windows needs may not be stopped or have their start type changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/json.h"
#include "util/result.h"

namespace orvik::optimizer {

struct ServiceItem {
    std::string name;
    std::string display;
    std::string description;
    bool running = false;
    std::string start;  // "auto", "delayed", "manual", "disabled" or "boot"
    std::string exe;
    bool system = false;
    bool is_protected = false;
};
Json service_item_json(const ServiceItem& item);

inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// The name, ASCII letters lower-cased, is one of the 32 services Windows needs.
bool is_protected_service(std::string_view name);
// The start word of a service's "Start" and "DelayedAutostart" values (none: unreadable).
std::string start_type(std::optional<uint32_t> start, std::optional<uint32_t> delayed);
// The sc mode word of a start word the user may choose (exact case), or none.
std::optional<std::string_view> sc_start_mode(std::string_view start);
// The executable of an image path: %SystemRoot% (in these two spellings only) replaced by the
// lower-cased Windows folder, then the command line's executable.
std::string service_exe(std::string_view image_path, std::string_view windir_lower);
// The executable lies in the Windows folder.
bool is_system_exe(std::string_view exe, std::string_view windir_lower);

// A Win32 service as the list shows it: a key under Services whose Type has a Win32-service bit
// and whose ImagePath is text. Drivers and malformed or unknown names are not.
bool is_listed_service(platform::Registry& registry, std::string_view name);
// The name as the registry enumerates it of the listed service `name` reaches (the exact
// spelling first, else one equal in Unicode lower case), or none.
std::optional<std::string> listed_service_name(platform::Registry& registry, std::string_view name);

// Every listed service, sorted by display name. Never fails.
std::vector<ServiceItem> list_services(platform::Platform& platform);
// Errors: "protected", "bad mode", "failed".
Status change_service_start(platform::Platform& platform, std::string_view name, std::string_view start);
// Starts (any listed service) or stops (not a protected one). Errors: "protected", "failed".
Status control_service(platform::Platform& platform, std::string_view name, bool run);

}  // namespace orvik::optimizer
