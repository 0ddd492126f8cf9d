#include "optimizer/explorer.h"

#include <thread>

namespace orvik::optimizer {

std::vector<std::string> explorer_kill_args(uint32_t session) {
    return {"/f", "/fi", "SESSION eq " + std::to_string(session), "/im", "explorer.exe"};
}

const char* explorer_restart_name(ExplorerRestart result) {
    switch (result) {
        case ExplorerRestart::Restarted: return "restarted";
        case ExplorerRestart::NotEnded: return "notEnded";
        case ExplorerRestart::NotStarted: return "notStarted";
    }
    return "notEnded";
}

ExplorerRestart restart_explorer_blocking(platform::Platform& platform, std::chrono::milliseconds pause) {
    auto session = platform.runner.current_session();
    if (!session || !platform.runner.run_hidden("taskkill", explorer_kill_args(*session)).ok)
        return ExplorerRestart::NotEnded;
    std::this_thread::sleep_for(pause);
    std::string windows = platform.env.get("WINDIR").value_or("C:\\Windows");
    if (!windows.empty() && windows.back() != '\\') windows.push_back('\\');
    if (!platform.runner.spawn_detached(windows + "explorer.exe", {})) return ExplorerRestart::NotStarted;
    return ExplorerRestart::Restarted;
}

}  // namespace orvik::optimizer
