// What the Overview shows about the machine, read fresh on each call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "system/drives.h"
#include "util/json.h"

namespace orvik::system {

struct SystemInfo {
    std::string computer;
    std::string user;
    std::string os;
    std::string os_build;
    std::string cpu;
    uint64_t cores = 0;
    std::string gpu;
    uint64_t ram = 0;
    uint64_t uptime = 0;                 // whole seconds
    std::optional<double> boot_seconds;  // none: no boot record
    std::vector<DriveInfo> drives;
};

SystemInfo collect_sys_info(platform::Platform& platform);
Json serialize_sys_info(const SystemInfo& info);

// The Windows edition: "Windows 10" becomes "Windows 11" from build 22000 on, and the display
// version follows after a space.
std::string windows_edition(std::string_view product_name, std::string_view build, std::string_view display_version);
// A build text read as Windows reads a number: digits with one optional leading "+", fitting
// in 32 bits unsigned.
std::optional<uint32_t> parse_build_number(std::string_view build);
// The display adapters' names: basic and remote display drivers left out, adjacent repeats
// once, joined by " / ".
std::string join_gpu_names(const std::vector<std::string>& driver_descriptions);
// The boot duration of a boot-performance event's XML, in seconds; none without a positive value.
std::optional<double> boot_seconds_from_event(std::string_view xml);

}  // namespace orvik::system
