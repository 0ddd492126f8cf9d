// Scheduled shutdown, restart, sleep and hibernate. At most one action is pending; the state
// is process-wide and lost at exit. A sleep or hibernate is carried out by one waiting thread
// for the process, started with the first such schedule and woken by every schedule and cancel.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    using SteadyTime = std::chrono::steady_clock::time_point;
    struct Hooks {
        // Runs the shutdown tool with these arguments; true on status 0.
        std::function<bool(const std::vector<std::string>&)> run_shutdown;
        std::function<int64_t()> utc_ms;
        // The waiter's clock and its wait on `wake` (lock held) until `due` (none: until woken);
        // it may return early, the waiter then looks again.
        std::function<SteadyTime()> steady_now;
        std::function<void(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           std::optional<SteadyTime> due)>
            wait;
        std::function<void(bool hibernate)> suspend;
        // Starts `body` on a detached thread; false when no thread could be started.
        std::function<bool(std::function<void()> body)> start_thread;
    };

    explicit PowerActions(Hooks hooks);
    // Ends the waiter (and waits for it) so that no hook runs after this.
    ~PowerActions();
    PowerActions(const PowerActions&) = delete;
    PowerActions& operator=(const PowerActions&) = delete;

    ScheduleResult schedule(std::string_view action, uint64_t minutes);
    PowerState cancel();
    PowerState state() const;

private:
    struct Shared;
    void cancel_pending();
    static void waiter(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
};

// The program's one set of power actions, over the platform's tools and clock.
PowerActions& process_power_actions(platform::Platform& platform);

}  // namespace orvik::power
