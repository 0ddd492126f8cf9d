// Restarting Explorer, so that hidden or shown shell extensions take effect.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace orvik::optimizer {

// taskkill's arguments: the Explorer processes of this sign-in session only, so the desktops of
// other signed-in users stay up.
std::vector<std::string> explorer_kill_args(uint32_t session);

enum class ExplorerRestart {
    Restarted,   // ended and started again
    NotEnded,    // not ended (the session unknown or taskkill failed): nothing was started
    NotStarted,  // ended, but the new one did not start
};
// "restarted", "notEnded", "notStarted": the restart_explorer reply.
const char* explorer_restart_name(ExplorerRestart result);

// Ends this session's Explorer and, only once it was ended, waits `pause` and starts
// explorer.exe from the Windows folder without waiting for it: started beside a running
// Explorer, it would open one more folder window instead of a shell.
ExplorerRestart restart_explorer_blocking(platform::Platform& platform,
                                          std::chrono::milliseconds pause = std::chrono::milliseconds(800));

}  // namespace orvik::optimizer
