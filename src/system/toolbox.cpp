#include "system/toolbox.h"

namespace orvik::system {

uint64_t trim_working_sets(platform::Platform& platform) { return platform.runner.trim_working_sets().released; }

bool flush_dns_blocking(platform::Platform& platform) { return platform.runner.run_hidden("ipconfig", {"/flushdns"}).ok; }

}  // namespace orvik::system
