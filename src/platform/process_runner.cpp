#include "platform/process_runner.h"

#include <array>

namespace orvik::platform {

bool is_known_system_tool(std::string_view program) {
    static constexpr std::array<std::string_view, 7> kTools{"schtasks", "reg",      "sc",      "ipconfig",
                                                            "shutdown", "taskkill", "wevtutil"};
    for (auto tool : kTools)
        if (tool == program) return true;
    return false;
}

}  // namespace orvik::platform
