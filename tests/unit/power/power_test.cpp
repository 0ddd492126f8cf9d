#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "power/power.h"

namespace orvik::power {
namespace {

// Waiting threads park until the test releases them; tools and suspends are recorded.
struct Harness {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> tool_runs;
    std::vector<bool> suspends;  // hibernate flags
    bool tool_ok = true;
    bool threads_start = true;
    int released = 0;
    int parked = 0;
    int finished = 0;
    std::vector<std::chrono::seconds> waits;
    int64_t now_ms = 1'700'000'000'000;
    // Runs between a waiting thread's wake-up and its check.
    std::function<void()> on_wake;

    PowerActions make() {
        return PowerActions(PowerActions::Hooks{
            [this](const std::vector<std::string>& args) {
                std::lock_guard<std::mutex> guard(lock);
                tool_runs.push_back(args);
                return tool_ok;
            },
            [this] { return now_ms; },
            [this](std::chrono::seconds wait) {
                std::unique_lock<std::mutex> guard(lock);
                waits.push_back(wait);
                int ticket = parked++;
                changed.notify_all();
                changed.wait(guard, [&] { return released > ticket; });
                auto hook = on_wake;
                guard.unlock();
                if (hook) hook();
            },
            [this](bool hibernate) {
                std::lock_guard<std::mutex> guard(lock);
                suspends.push_back(hibernate);
            },
            [this](std::function<void()> body) {
                if (!threads_start) return false;
                std::thread([this, body = std::move(body)] {
                    body();
                    std::lock_guard<std::mutex> guard(lock);
                    ++finished;
                    changed.notify_all();
                }).detach();
                return true;
            },
        });
    }
    void wait_parked(int n) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return parked >= n; });
    }
    // Lets the oldest parked threads go and waits until they have ended.
    void release(int n) {
        std::unique_lock<std::mutex> guard(lock);
        released += n;
        changed.notify_all();
        changed.wait(guard, [&] { return finished >= released; });
    }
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
    h.wait_parked(1);
    power.schedule("hibernate", 10);
    h.wait_parked(2);
    EXPECT_TRUE(h.tool_runs.empty());  // nothing to abort for a sleep
    h.release(1);                      // the stale sleep thread wakes and does nothing
    EXPECT_TRUE(h.suspends.empty());
    EXPECT_EQ(power.state().at, h.now_ms + 10 * 60'000);
    h.release(1);
    EXPECT_EQ(h.suspends, std::vector<bool>{true});
    EXPECT_EQ(power.state().at, 0);
    EXPECT_EQ(power.state().action, "hibernate");
    EXPECT_EQ(h.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(300), std::chrono::seconds(600)}));
}

TEST(Power, SleepThenShutdownAndShutdownThenSleep) {
    Harness h;
    auto power = h.make();
    power.schedule("sleep", 5);
    h.wait_parked(1);
    power.schedule("shutdown", 5);
    EXPECT_EQ(h.tool_runs, (std::vector<Args>{{"/s", "/t", "300"}}));
    power.schedule("sleep", 1);
    EXPECT_EQ(h.tool_runs.back(), Args{"/a"});
    h.wait_parked(2);
    h.release(2);
    EXPECT_EQ(h.suspends, std::vector<bool>{false});
}

TEST(Power, CancelThatLandsAtTheMomentOfWakingWins) {
    // A cancel and a new schedule in the same millisecond as the stale thread's check: the
    // stale thread may neither suspend nor clear the new deadline.
    Harness h;
    auto power = h.make();
    power.schedule("sleep", 5);
    h.wait_parked(1);
    h.on_wake = [&] {
        h.on_wake = nullptr;
        power.schedule("shutdown", 5);  // same clock reading: the same deadline value
    };
    h.release(1);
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
    h.wait_parked(1);
    h.release(1);
    EXPECT_EQ(h.suspends.size(), 1u);
}

}  // namespace
}  // namespace orvik::power
