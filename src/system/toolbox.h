// The Toolbox's one-click tools: memory boost and DNS flush.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace orvik::system {

// Trims every process's working set; the bytes the trimmed working sets dropped. Not the change
// of the machine's free memory, which moves with everything else that runs meanwhile.
uint64_t trim_working_sets(platform::Platform& platform);
// Empties the resolver cache with ipconfig; whether it ended with status 0.
bool flush_dns_blocking(platform::Platform& platform);

}  // namespace orvik::system
