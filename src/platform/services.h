// The service control manager: which services run.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace orvik::platform {

struct ServiceStatus {
    std::string name;
    bool running = false;  // any state but stopped (start and stop pending count as running)
};

class ServiceManager {
public:
    virtual ~ServiceManager() = default;
    // Every Win32 service with its state.
    virtual Result<std::vector<ServiceStatus>> list() = 0;
};

}  // namespace orvik::platform
