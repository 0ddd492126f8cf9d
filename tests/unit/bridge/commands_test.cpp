#include "bridge/commands.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include <gtest/gtest.h>

#include "app/app.h"

#include "unit/app_support/call.h"
#include "unit/app_support/memory_platform.h"

namespace orvik::bridge {
namespace {

class Dispatcher : public ::testing::Test {
protected:
    testing::MemoryPlatform m;
    testing::RecordingHost host;
    app::AppState state;
    Pools pools;
    App app{m.platform, host, state, pools};
    CommandTable table;
};

TEST_F(Dispatcher, UnboundOrMisspelledNamesAreNotHandled) {
    table.bind("get_settings", [](App&, const CallArgs&) -> Work { return [] { return Outcome::success(); }; });
    for (const char* name : {"Get_settings", "get_settings ", "get", "nothing_like_a_command_name", "", "app_info"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(table.invoke(app, name, Json::object(), [](const Outcome&) { FAIL() << "replied"; }));
    }
    EXPECT_EQ(not_found_text("Get_settings "), "Command Get_settings  not found");
    EXPECT_EQ(command_names().size(), 43u);
    size_t at_once = 0;
    for (const auto& info : command_names()) at_once += info.runs == Runs::AtOnce;
    EXPECT_EQ(at_once, 14u);
}

// The reply text is what the hosts sent as a tree {"ok", "value"|"error"}, invalid UTF-8 replaced.
TEST(OutcomeText, MatchesTheReplyTreeDumped) {
    Json value = Json::object();
    value["files"] = Json::array({"a\\b", std::string("bad \xFF byte"), 3, nullptr});
    value["size"] = 12;
    const Outcome outcomes[] = {Outcome::success(value), Outcome::success(), Outcome::failure("No \"such\" \xC3"),
                                Outcome::success(Json(std::string("\xE2\x82")))};
    for (const auto& outcome : outcomes) {
        Json tree = Json::object();
        tree["ok"] = outcome.ok();
        if (outcome.ok())
            tree["value"] = outcome.value();
        else
            tree["error"] = outcome.error();
        EXPECT_EQ(outcome.reply_text(), tree.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// A value the work wrote as text goes out as it is, and still reads as a tree.
TEST(OutcomeText, AValueWrittenAsTextIsSentAsItIs) {
    Outcome outcome = Outcome::success_text(R"([{"b":1,"a":"x\"y"}])");
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.reply_text(), R"({"ok":true,"value":[{"b":1,"a":"x\"y"}]})");
    EXPECT_EQ(outcome.value_text(), R"([{"b":1,"a":"x\"y"}])");
    EXPECT_EQ(outcome.value()[0]["a"], "x\"y");
    EXPECT_EQ(Outcome::success(Json::array({1, std::string("\xFF")})).value_text(), "[1,\"\xEF\xBF\xBD\"]");
}

TEST_F(Dispatcher, AtOnceRepliesOnTheCallingThreadBeforeReturning) {
    std::thread::id ran_on;
    table.bind("show_main", [&](App&, const CallArgs&) -> Work {
        return [&] {
            ran_on = std::this_thread::get_id();
            return Outcome::success();
        };
    });
    bool replied = false;
    EXPECT_TRUE(table.invoke(app, "show_main", Json::object(), [&](const Outcome& outcome) {
        replied = outcome.ok();
    }));
    EXPECT_TRUE(replied);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST_F(Dispatcher, TaskReturnsAtOnceAndRepliesFromThePools) {
    std::mutex lock;
    std::condition_variable changed;
    bool release = false;
    std::atomic<bool> decoded_here{false};
    auto caller = std::this_thread::get_id();
    table.bind("app_info", [&](App&, const CallArgs&) -> Work {
        decoded_here = std::this_thread::get_id() == caller;
        return [&] {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return release; });
            return Outcome::success("done");
        };
    });
    std::promise<Outcome> reply;
    auto future = reply.get_future();
    EXPECT_TRUE(table.invoke(app, "app_info", Json::object(), [&](const Outcome& o) { reply.set_value(o); }));
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get().value(), "done");
    EXPECT_FALSE(decoded_here) << "a task decodes its arguments inside the task";
}

TEST_F(Dispatcher, AThrowingWorkRepliesAnErrorAndTheNextCallWorks) {
    std::atomic<int> calls{0};
    table.bind("drives", [&](App&, const CallArgs&) -> Work {
        return [&]() -> Outcome {
            if (calls.fetch_add(1) == 0) throw std::runtime_error("index out of bounds");
            return Outcome::success(Json::array());
        };
    });
    auto first = testing::call_command(table, app, "drives");
    ASSERT_FALSE(first.ok());
    EXPECT_TRUE(first.error().rfind("task ", 0) == 0) << first.error();
    EXPECT_NE(first.error().find(" panicked with message \"index out of bounds\""), std::string::npos) << first.error();
    auto second = testing::call_command(table, app, "drives");
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), Json::array());
}

TEST_F(Dispatcher, ArgumentFailuresRejectBeforeTheWork) {
    std::atomic<bool> worked{false};
    table.bind("winupdate_set", [&](App&, const CallArgs& args) -> Work {
        bool enabled = args.get<bool>("enabled");
        return [&, enabled] {
            worked = true;
            return Outcome::success(enabled);
        };
    });
    table.bind("save_widget_pos", [&](App&, const CallArgs& args) -> Work {
        int32_t x = args.get<int32_t>("x");
        (void)args.get<int32_t>("y");
        return [&, x] {
            worked = true;
            return Outcome::success(x);
        };
    });
    auto missing = testing::call_command(table, app, "winupdate_set");
    EXPECT_EQ(missing.error(),
              "invalid args `enabled` for command `winupdate_set`: command winupdate_set missing required key enabled");
    auto mistyped = testing::call_command(table, app, "winupdate_set", Json{{"enabled", "yes"}});
    EXPECT_EQ(mistyped.error(),
              "invalid args `enabled` for command `winupdate_set`: invalid type: string \"yes\", expected a boolean");
    auto at_once = testing::call_command(table, app, "save_widget_pos", Json{{"x", 3000000000LL}, {"y", 0}});
    EXPECT_EQ(at_once.error(),
              "invalid args `x` for command `save_widget_pos`: invalid value: integer `3000000000`, expected i32");
    EXPECT_FALSE(worked);
}

#ifdef __linux__
// Workers beyond the processors the process may use only take turns: a pool made under an
// affinity mask of one processor has one.
TEST(PoolsSize, FollowsTheAffinityMask) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &before)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    size_t pinned = 0;
    {
        Pools pools;
        pinned = pools.parallelism();
        std::atomic<int> ran{0};
        pools.parallel_for(10, [&](size_t) { ++ran; });
        EXPECT_EQ(ran.load(), 10);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(pinned, 1u);
    EXPECT_EQ(Pools().parallelism(), static_cast<size_t>(CPU_COUNT(&before)));
}
#endif

}  // namespace
}  // namespace orvik::bridge
