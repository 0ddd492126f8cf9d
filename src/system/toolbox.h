// The Toolbox's one-click tools: memory boost and DNS flush.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/platform.h"

namespace orvik::system {

using SleepFn = std::function<void(std::chrono::milliseconds)>;

// Trims every process's working set, waits 600 ms and gives the growth of available physical
// memory in bytes (0 when it did not grow).
uint64_t trim_working_sets(platform::Platform& platform, const SleepFn& sleep);
// Empties the resolver cache with ipconfig; whether it ended with status 0.
bool flush_dns_blocking(platform::Platform& platform);

}  // namespace orvik::system
