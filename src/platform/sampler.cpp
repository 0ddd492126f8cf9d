#include "platform/sampler.h"

namespace orvik::platform {

float cpu_load_percent(const CpuTimes& before, const CpuTimes& after) {
    if (after.total <= before.total) return 0.0f;
    uint64_t total = after.total - before.total;
    uint64_t idle = after.idle >= before.idle ? after.idle - before.idle : 0;
    if (idle > total) idle = total;
    return static_cast<float>(100.0 * static_cast<double>(total - idle) / static_cast<double>(total));
}

}  // namespace orvik::platform
