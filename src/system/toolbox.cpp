#include "system/toolbox.h"

namespace orvik::system {

uint64_t trim_working_sets(platform::Platform& platform, const SleepFn& sleep) {
    uint64_t before = platform.sampler.memory().available;
    platform.runner.trim_working_sets();
    sleep(std::chrono::milliseconds(600));
    uint64_t after = platform.sampler.memory().available;
    return after > before ? after - before : 0;
}

bool flush_dns_blocking(platform::Platform& platform) { return platform.runner.run_hidden("ipconfig", {"/flushdns"}).ok; }

}  // namespace orvik::system
