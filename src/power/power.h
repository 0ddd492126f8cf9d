// Scheduled shutdown, restart, sleep and hibernate. At most one action is pending; the state
// is process-wide and lost at exit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/json.h"

namespace orvik::power {

struct PowerState {
    int64_t at = 0;      // when the pending action is due, ms since 1970 UTC; 0 = nothing pending
    std::string action;  // the action of the last successful schedule
};

Json serialize_power_state(const PowerState& state);

struct ScheduleResult {
    std::optional<PowerState> state;
    std::string error;  // "bad action" or "failed" when there is no state
};

class PowerActions {
public:
    struct Hooks {
        // Runs the shutdown tool with these arguments; true on status 0.
        std::function<bool(const std::vector<std::string>&)> run_shutdown;
        std::function<int64_t()> utc_ms;
        // The waiting thread's relative wait.
        std::function<void(std::chrono::seconds)> wait;
        std::function<void(bool hibernate)> suspend;
        // Starts `body` on a detached thread; false when no thread could be started.
        std::function<bool(std::function<void()> body)> start_thread;
    };

    explicit PowerActions(Hooks hooks);

    ScheduleResult schedule(std::string_view action, uint64_t minutes);
    PowerState cancel();
    PowerState state() const;

private:
    struct Shared;
    void cancel_pending();
    static void wait_then_suspend(const std::shared_ptr<Shared>& shared, uint64_t seconds, uint64_t generation,
                                  bool hibernate);

    std::shared_ptr<Shared> m_shared;
};

// The program's one set of power actions, over the platform's tools and clock.
PowerActions& process_power_actions(platform::Platform& platform);

}  // namespace orvik::power
