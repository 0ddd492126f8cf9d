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

// Ends this session's Explorer, waits `pause`, starts explorer.exe from the Windows folder and
// does not wait for it. Never fails; when the session cannot be told nothing is ended.
void restart_explorer_blocking(platform::Platform& platform,
                               std::chrono::milliseconds pause = std::chrono::milliseconds(800));

}  // namespace orvik::optimizer
