// System information, live statistics, memory boost and the speed test's HTTP agent on the
// real Windows calls.
#include "win32_test_util.h"

#include <thread>

#include "bridge/progress.h"
#include "platform/clock.h"
#include "speedtest/speed_test.h"
#include "support/fakes.h"
#include "support/speed_server.h"
#include "system/live_stats.h"
#include "system/sys_info.h"
#include "system/toolbox.h"
#include "util/text.h"

namespace orvik::platform {
namespace {

using Win32SysInfo = orvik::testing::Win32TempDir;
using namespace std::chrono_literals;

TEST_F(Win32SysInfo, ProcessorMemoryNameUptimeAndDrives) {
    auto info = system::collect_sys_info(platform);
    EXPECT_GT(info.cores, 0u);
    // The machine's processors; hardware_concurrency counts those this process may run on.
    EXPECT_GE(info.cores, std::thread::hardware_concurrency());
    EXPECT_GT(info.ram, 0u);
    EXPECT_GT(info.uptime, 0u);
    EXPECT_FALSE(info.computer.empty());
    EXPECT_EQ(info.cpu, std::string(text::trim(info.cpu)));
    EXPECT_FALSE(info.os.empty());
    bool has_c = false;
    for (const auto& drive : info.drives) has_c |= drive.mount == "C:";
    EXPECT_TRUE(has_c);
    Json reply = system::serialize_sys_info(info);
    EXPECT_TRUE(reply["bootSeconds"].is_null() || reply["bootSeconds"].is_number());
}

TEST_F(Win32SysInfo, LiveStatsRefreshAndReuse) {
    SystemClock clock;
    app::Guarded<app::LiveState> live;
    live.value.cpu_reading = platform.sampler.cpu_times();
    live.value.networks = platform.sampler.network();
    live.value.sampled_at = clock.monotonic();
    std::this_thread::sleep_for(50ms);
    auto first = system::live_stats(live, platform.sampler, clock);
    EXPECT_GT(first.ram_total, 0u);
    EXPECT_LE(first.ram_used, first.ram_total);
    EXPECT_GE(first.cpu, 0.0f);
    EXPECT_LE(first.cpu, 100.0f);
    auto again = system::live_stats(live, platform.sampler, clock);
    EXPECT_EQ(system::serialize_live_stats(again).dump(), system::serialize_live_stats(first).dump());
    // No adapter shows twice (its filter rows are left out).
    auto networks = platform.sampler.network();
    for (size_t i = 0; i < networks.size(); ++i)
        for (size_t j = i + 1; j < networks.size(); ++j) EXPECT_NE(networks[i].name, networks[j].name);
}

TEST_F(Win32SysInfo, MemoryBoostTrimsProcessesAndNeverWraps) {
    EXPECT_GT(platform.runner.trim_working_sets().processes, 0u);  // at least this process
    uint64_t freed = system::trim_working_sets(platform);
    EXPECT_LT(freed, platform.sampler.memory().total);
}

TEST_F(Win32SysInfo, SpeedTestThroughWinHttp) {
    orvik::testing::SpeedServer server;
    server.answer_with([](const orvik::testing::SpeedServer::Request&) {
        orvik::testing::SpeedServer::Answer answer;
        answer.headers = {{"Server-Timing", "a;dur=0.2"}, {"CF-RAY", "abc-WIN"}};
        return answer;
    });
    server.set_rates(20'000'000, 10'000'000);
    SystemClock clock;
    orvik::testing::RecordingHost host;
    std::atomic<uint64_t> generation{1};
    bridge::ProgressEmitter emitter(host, "speed-progress", clock);
    speedtest::SpeedRun run{platform.http, server.origin(), generation, 1, emitter, {1s, 100ms, 300ms, 300ms}};
    auto result = speedtest::run_speed_test(run);
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(result->server, "WIN");
    EXPECT_GT(result->down, 0.0);
    EXPECT_GT(result->up, 0.0);
    EXPECT_GT(server.bytes_received(), 0u);
}

}  // namespace
}  // namespace orvik::platform

namespace orvik::platform {
namespace {

TEST(Win32Runner, ATimeLimitEndsTheTool) {
    auto services = make_platform();
    auto started = std::chrono::steady_clock::now();
    auto out = services->platform().runner.run_hidden_for(
        "wevtutil", {"qe", "System", "/c:1", "/rd:true", "/f:xml"}, std::chrono::milliseconds(1));
    EXPECT_FALSE(out.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

}  // namespace
}  // namespace orvik::platform
