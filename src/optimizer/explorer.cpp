#include "optimizer/explorer.h"

#include <thread>

namespace orvik::optimizer {

std::vector<std::string> explorer_kill_args(uint32_t session) {
    return {"/f", "/fi", "SESSION eq " + std::to_string(session), "/im", "explorer.exe"};
}

void restart_explorer_blocking(platform::Platform& platform, std::chrono::milliseconds pause) {
    if (auto session = platform.runner.current_session()) (void)platform.runner.run_hidden("taskkill", explorer_kill_args(*session));
    std::this_thread::sleep_for(pause);
    std::string windows = platform.env.get("WINDIR").value_or("C:\\Windows");
    if (!windows.empty() && windows.back() != '\\') windows.push_back('\\');
    (void)platform.runner.spawn_detached(windows + "explorer.exe", {});
}

}  // namespace orvik::optimizer
