#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "power/power.h"

namespace orvik::power {
namespace {

// The waiter runs on a real thread against a clock the test moves; it looks at the clock at
// least every 2 ms. Tools, suspends, waits and started threads are recorded.
struct Harness {
    using SteadyTime = PowerActions::SteadyTime;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> tool_runs;
    std::vector<bool> suspends;  // hibernate flags
    bool tool_ok = true;
    bool threads_start = true;
    int threads_started = 0;
    uint64_t waits = 0;
    std::optional<SteadyTime> last_due;
    std::atomic<int64_t> steady_ms{0};
    int64_t now_ms = 1'700'000'000'000;
    std::vector<std::thread> threads;
    // Runs between a wake-up of the waiter and its check, without its lock, until it returns true.
    std::function<bool()> on_wake;

    ~Harness() {
        for (auto& thread : threads) thread.join();
    }
    PowerActions make() {
        return PowerActions(PowerActions::Hooks{
            [this](const std::vector<std::string>& args) {
                std::lock_guard<std::mutex> guard(lock);
                tool_runs.push_back(args);
                return tool_ok;
            },
            [this] { return now_ms; },
            [this] { return SteadyTime{} + std::chrono::milliseconds(steady_ms.load()); },
            [this](std::condition_variable& wake, std::unique_lock<std::mutex>& held, std::optional<SteadyTime> due) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    ++waits;
                    last_due = due;
                    changed.notify_all();
                }
                wake.wait_for(held, std::chrono::milliseconds(2));
                std::function<bool()> hook;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    hook = on_wake;
                }
                if (hook) {
                    held.unlock();
                    bool acted = hook();
                    held.lock();
                    std::lock_guard<std::mutex> guard(lock);
                    if (acted) on_wake = nullptr;
                }
            },
            [this](bool hibernate) {
                std::lock_guard<std::mutex> guard(lock);
                suspends.push_back(hibernate);
                changed.notify_all();
            },
            [this](std::function<void()> body) {
                std::lock_guard<std::mutex> guard(lock);
                if (!threads_start) return false;
                ++threads_started;
                threads.emplace_back(std::move(body));
                return true;
            },
        });
    }
    // Moves the waiter's clock and lets it look at least twice.
    void advance_minutes(int64_t minutes) {
        steady_ms += minutes * 60'000;
        settle();
    }
    void settle() {
        std::unique_lock<std::mutex> guard(lock);
        uint64_t target = waits + 2;
        changed.wait_for(guard, std::chrono::seconds(5), [&] { return waits >= target; });
    }
    SteadyTime at_minute(int64_t minutes) const { return SteadyTime{} + std::chrono::minutes(minutes); }
};

using Args = std::vector<std::string>;

TEST(Power, ShutdownClampsMinutesAndSetsTheDeadline) {
    Harness h;
    auto power = h.make();
    auto result = power.schedule("shutdown", 0);
    ASSERT_TRUE(result.state);
    EXPECT_EQ(result.state->at, h.now_ms + 60'000);
    EXPECT_EQ(result.state->action, "shutdown");
    result = power.schedule("restart", 20000);
    EXPECT_EQ(result.state->at, h.now_ms + 10080LL * 60'000);
    EXPECT_EQ(h.tool_runs, (std::vector<Args>{{"/s", "/t", "60"}, {"/a"}, {"/r", "/t", "604800"}}));
    EXPECT_EQ(serialize_power_state(*result.state).dump(), R"({"at":1700604800000,"action":"restart"})");
}

TEST(Power, BadActionChangesNothing) {
    Harness h;
    auto power = h.make();
    power.schedule("shutdown", 30);
    for (const char* action : {"Shutdown", "", "sleep ", "reboot"}) {
        auto result = power.schedule(action, 5);
        EXPECT_FALSE(result.state);
        EXPECT_EQ(result.error, "bad action");
    }
    EXPECT_EQ(power.state().at, h.now_ms + 30 * 60'000);
    EXPECT_EQ(h.tool_runs.size(), 1u);
}

TEST(Power, FailedToolLeavesNothingPendingAndKeepsTheOldAction) {
    Harness h;
    auto power = h.make();
    power.schedule("restart", 10);
    h.tool_ok = false;
    auto result = power.schedule("shutdown", 5);
    EXPECT_EQ(result.error, "failed");
    EXPECT_EQ(power.state().at, 0);
    EXPECT_EQ(power.state().action, "restart");
}

TEST(Power, CancelWithNothingPendingRunsNoTool) {
    Harness h;
    auto power = h.make();
    auto state = power.cancel();
    EXPECT_EQ(state.at, 0);
    EXPECT_EQ(state.action, "");
    EXPECT_TRUE(h.tool_runs.empty());
}

TEST(Power, OnlyTheLatestSleepSuspendsAndStateAfterItFired) {
    Harness h;
    auto power = h.make();
    power.schedule("sleep", 5);
    power.schedule("hibernate", 10);
    EXPECT_TRUE(h.tool_runs.empty());  // nothing to abort for a sleep
    h.advance_minutes(5);              // the replaced sleep's time: nothing happens
    EXPECT_TRUE(h.suspends.empty());
    EXPECT_EQ(h.last_due, h.at_minute(10));
    EXPECT_EQ(power.state().at, h.now_ms + 10 * 60'000);
    h.advance_minutes(5);
    EXPECT_EQ(h.suspends, std::vector<bool>{true});
    EXPECT_EQ(power.state().at, 0);
    EXPECT_EQ(power.state().action, "hibernate");
    EXPECT_EQ(h.last_due, std::nullopt);
}

TEST(Power, SleepThenShutdownAndShutdownThenSleep) {
    Harness h;
    auto power = h.make();
    power.schedule("sleep", 5);
    power.schedule("shutdown", 5);
    EXPECT_EQ(h.tool_runs, (std::vector<Args>{{"/s", "/t", "300"}}));
    power.schedule("sleep", 1);
    EXPECT_EQ(h.tool_runs.back(), Args{"/a"});
    h.advance_minutes(5);
    EXPECT_EQ(h.suspends, std::vector<bool>{false});
}

TEST(Power, CancelThatLandsAtTheMomentOfWakingWins) {
    // A cancel and a new schedule in the same millisecond as the waiter's wake-up at the due
    // time: the waiter may neither suspend nor clear the new deadline.
    Harness h;
    auto power = h.make();
    power.schedule("sleep", 5);
    h.settle();
    {
        std::lock_guard<std::mutex> guard(h.lock);
        h.on_wake = [&] {
            h.steady_ms = 5 * 60'000;       // the sleep is due...
            power.schedule("shutdown", 5);  // ...and replaced (same clock reading: the same deadline value)
            return true;
        };
    }
    h.settle();
    h.settle();
    EXPECT_TRUE(h.suspends.empty());
    EXPECT_EQ(power.state().at, h.now_ms + 5 * 60'000);
    EXPECT_EQ(power.state().action, "shutdown");
}

TEST(Power, AWaitingThreadThatCannotStartFailsTheSchedule) {
    Harness h;
    auto power = h.make();
    h.threads_start = false;
    auto result = power.schedule("sleep", 5);
    EXPECT_EQ(result.error, "failed");
    EXPECT_EQ(power.state().at, 0);
    EXPECT_EQ(power.state().action, "");
    h.threads_start = true;
    EXPECT_TRUE(power.schedule("sleep", 5).state);
    h.advance_minutes(5);
    EXPECT_EQ(h.suspends.size(), 1u);
}

TEST(Power, OneWaiterServesEverySleepAndACancelLeavesItWithoutDeadline) {
    Harness h;
    {
        auto power = h.make();
        for (int i = 0; i < 500; ++i) {
            ASSERT_TRUE(power.schedule(i % 2 ? "hibernate" : "sleep", 60 + i).state);
            if (i % 3 == 0) power.cancel();
        }
        power.cancel();
        EXPECT_EQ(h.threads_started, 1);
        h.settle();
        EXPECT_EQ(h.last_due, std::nullopt) << "a cancelled schedule holds no wait";
        h.advance_minutes(10080);
        EXPECT_TRUE(h.suspends.empty());
        ASSERT_TRUE(power.schedule("sleep", 1).state);
        h.advance_minutes(1);
        EXPECT_EQ(h.suspends, std::vector<bool>{false});
        EXPECT_EQ(h.threads_started, 1);
    }
    // The waiter ended with its PowerActions: the harness joins it.
    EXPECT_EQ(h.threads.size(), 1u);
}

}  // namespace
}  // namespace orvik::power
