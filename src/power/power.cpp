#include "power/power.h"

#include <algorithm>
#include <thread>

namespace orvik::power {

struct PowerActions::Shared {
    Hooks hooks;
    std::atomic<int64_t> deadline{0};
    std::atomic<uint64_t> generation{0};
    // Every change of deadline and generation happens under this lock, so a waiting thread's
    // "still mine?" check and its clearing of the deadline are one step: a cancel or a new
    // schedule lands either wholly before it (the thread then does nothing) or wholly after.
    std::mutex transition;
    mutable std::mutex action_lock;  // never held together with `transition`
    std::string action;
};

namespace {

constexpr uint64_t kMaxMinutes = 10080;  // one week

bool is_action(std::string_view action) {
    return action == "shutdown" || action == "restart" || action == "sleep" || action == "hibernate";
}

}  // namespace

Json serialize_power_state(const PowerState& state) {
    Json out = Json::object();
    out["at"] = static_cast<uint64_t>(std::max<int64_t>(state.at, 0));
    out["action"] = state.action;
    return out;
}

PowerActions::PowerActions(Hooks hooks) : m_shared(std::make_shared<Shared>()) { m_shared->hooks = std::move(hooks); }

PowerState PowerActions::state() const {
    PowerState state;
    state.at = m_shared->deadline.load();
    std::lock_guard<std::mutex> guard(m_shared->action_lock);
    state.action = m_shared->action;
    return state;
}

void PowerActions::cancel_pending() {
    int64_t old;
    {
        std::lock_guard<std::mutex> guard(m_shared->transition);
        old = m_shared->deadline.exchange(0);
        if (old == 0) return;
        m_shared->generation.fetch_add(1);
    }
    std::string action;
    {
        std::lock_guard<std::mutex> guard(m_shared->action_lock);
        action = m_shared->action;
    }
    if (action == "shutdown" || action == "restart") (void)m_shared->hooks.run_shutdown({"/a"});
}

PowerState PowerActions::cancel() {
    cancel_pending();
    return state();
}

ScheduleResult PowerActions::schedule(std::string_view action, uint64_t minutes) {
    if (!is_action(action)) return {std::nullopt, "bad action"};
    cancel_pending();
    uint64_t m = std::clamp<uint64_t>(minutes, 1, kMaxMinutes);
    int64_t deadline = m_shared->hooks.utc_ms() + static_cast<int64_t>(m) * 60000;

    if (action == "shutdown" || action == "restart") {
        if (!m_shared->hooks.run_shutdown({action == "shutdown" ? "/s" : "/r", "/t", std::to_string(m * 60)}))
            return {std::nullopt, "failed"};
        m_shared->deadline.store(deadline);
    } else {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> guard(m_shared->transition);
            generation = m_shared->generation.fetch_add(1) + 1;
            m_shared->deadline.store(deadline);
        }
        bool hibernate = action == "hibernate";
        bool started = false;
        try {
            started = m_shared->hooks.start_thread(
                [shared = m_shared, m, generation, hibernate] { wait_then_suspend(shared, m * 60, generation, hibernate); });
        } catch (const std::exception&) {
            started = false;
        }
        if (!started) {
            // Nothing may stay pending that no thread would carry out.
            std::lock_guard<std::mutex> guard(m_shared->transition);
            if (m_shared->generation.load() == generation) {
                m_shared->deadline.store(0);
                m_shared->generation.fetch_add(1);
            }
            return {std::nullopt, "failed"};
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_shared->action_lock);
        m_shared->action = std::string(action);
    }
    return {state(), {}};
}

void PowerActions::wait_then_suspend(const std::shared_ptr<Shared>& shared, uint64_t seconds, uint64_t generation,
                                     bool hibernate) {
    shared->hooks.wait(std::chrono::seconds(seconds));
    {
        std::lock_guard<std::mutex> guard(shared->transition);
        if (shared->generation.load() != generation || shared->deadline.load() == 0) return;
        shared->deadline.store(0);
    }
    shared->hooks.suspend(hibernate);
}

PowerActions& process_power_actions(platform::Platform& platform) {
    static PowerActions actions(PowerActions::Hooks{
        [&platform](const std::vector<std::string>& args) { return platform.runner.run_hidden("shutdown", args).ok; },
        [&platform] { return platform.clock.unix_ms(); },
        [](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); },
        [&platform](bool hibernate) { (void)platform.runner.suspend(hibernate); },
        [](std::function<void()> body) {
            std::thread(std::move(body)).detach();
            return true;
        },
    });
    return actions;
}

}  // namespace orvik::power
