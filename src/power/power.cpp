#include "power/power.h"

#include <algorithm>
#include <thread>

namespace orvik::power {

struct PowerActions::Shared {
    Hooks hooks;
    std::atomic<int64_t> deadline{0};
    std::atomic<uint64_t> generation{0};
    // Every change of deadline, generation and the pending suspend happens under this lock, and
    // the waiter checks and clears under it, so a cancel or a new schedule lands either wholly
    // before its check (it then does nothing) or wholly after.
    std::mutex transition;
    std::condition_variable wake;
    struct Suspend {
        SteadyTime due;
        bool hibernate = false;
    };
    std::optional<Suspend> pending;
    bool waiter_started = false;
    bool waiter_running = false;
    bool closing = false;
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

PowerActions::~PowerActions() {
    std::unique_lock<std::mutex> lock(m_shared->transition);
    m_shared->closing = true;
    m_shared->wake.notify_all();
    m_shared->wake.wait(lock, [this] { return !m_shared->waiter_running; });
}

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
        m_shared->pending.reset();
        m_shared->wake.notify_all();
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
        std::lock_guard<std::mutex> guard(m_shared->transition);
        if (!m_shared->waiter_started) {
            bool started = false;
            try {
                started = m_shared->hooks.start_thread([shared = m_shared] { waiter(shared); });
            } catch (const std::exception&) {
                started = false;
            }
            // Nothing may stay pending that no thread would carry out.
            if (!started) return {std::nullopt, "failed"};
            m_shared->waiter_started = true;
            m_shared->waiter_running = true;
        }
        m_shared->generation.fetch_add(1);
        m_shared->deadline.store(deadline);
        m_shared->pending = Shared::Suspend{m_shared->hooks.steady_now() + std::chrono::minutes(m), action == "hibernate"};
        m_shared->wake.notify_all();
    }
    {
        std::lock_guard<std::mutex> guard(m_shared->action_lock);
        m_shared->action = std::string(action);
    }
    return {state(), {}};
}

void PowerActions::waiter(const std::shared_ptr<Shared>& shared) {
    std::unique_lock<std::mutex> lock(shared->transition);
    while (!shared->closing) {
        if (!shared->pending) {
            shared->hooks.wait(shared->wake, lock, std::nullopt);
            continue;
        }
        if (shared->hooks.steady_now() < shared->pending->due) {
            shared->hooks.wait(shared->wake, lock, shared->pending->due);
            continue;
        }
        bool hibernate = shared->pending->hibernate;
        shared->pending.reset();
        shared->deadline.store(0);
        lock.unlock();
        shared->hooks.suspend(hibernate);
        lock.lock();
    }
    shared->waiter_running = false;
    shared->wake.notify_all();
}

PowerActions& process_power_actions(platform::Platform& platform) {
    static PowerActions actions(PowerActions::Hooks{
        [&platform](const std::vector<std::string>& args) { return platform.runner.run_hidden("shutdown", args).ok; },
        [&platform] { return platform.clock.unix_ms(); },
        [] { return std::chrono::steady_clock::now(); },
        [](std::condition_variable& wake, std::unique_lock<std::mutex>& lock, std::optional<PowerActions::SteadyTime> due) {
            if (due)
                wake.wait_until(lock, *due);
            else
                wake.wait(lock);
        },
        [&platform](bool hibernate) { (void)platform.runner.suspend(hibernate); },
        [](std::function<void()> body) {
            std::thread(std::move(body)).detach();
            return true;
        },
    });
    return actions;
}

}  // namespace orvik::power
