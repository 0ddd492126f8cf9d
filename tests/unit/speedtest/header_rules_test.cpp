#include <gtest/gtest.h>

#include <cmath>

#include "speedtest/header_rules.h"
#include "speedtest/speed_test.h"

namespace orvik::speedtest {
namespace {

TEST(ServerTiming, LargestFirstDurationOfEachEntry) {
    struct Case {
        std::optional<std::string_view> value;
        double dur;
    } cases[] = {
        {"cdn;desc=x;dur=12.5", 12.5},
        {"a;dur=5, b;dur=7", 7},
        {"a;dur=5;dur=9", 5},
        {"a; dur=3 ", 3},
        {"DUR=3", 0},
        {"dur=abc", 0},
        {"dur=-4", 0},
        {"a;dur=abc;dur=9, b;dur=2", 2},
        {"dur= 4 ", 4},
        {"dur=nan", 0},
        {"dur=1e1", 10},
        {"dur=0x10", 0},
        {"a;dur=5\x7f", 0},
        {"a;\tdur=6", 6},
        {"", 0},
        {std::nullopt, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(server_timing_duration(c.value), c.dur) << (c.value ? *c.value : "(none)");
    EXPECT_TRUE(std::isinf(server_timing_duration("dur=inf")));
}

TEST(CfRay, TextAfterTheLastDash) {
    EXPECT_EQ(cf_ray_server_id("9c41e7-b2-XYZ"), "XYZ");
    EXPECT_EQ(cf_ray_server_id("9c41e7b2"), "");
    EXPECT_EQ(cf_ray_server_id("9c41e7-"), "");
    EXPECT_EQ(cf_ray_server_id("9c41e7-AMS\xc3\xa9"), "");
    EXPECT_EQ(cf_ray_server_id(std::nullopt), "");
}

TEST(PingStats, MedianAndJitterInArrivalOrder) {
    EXPECT_EQ(ping_stats({}), std::make_pair(0.0, 0.0));
    EXPECT_EQ(ping_stats({5}), std::make_pair(5.0, 0.0));
    EXPECT_EQ(ping_stats({1, 3, 2}), std::make_pair(2.0, 1.5));
    EXPECT_EQ(ping_stats({4, 1}), std::make_pair(2.5, 3.0));
}

TEST(CountingBody, PiecesOfAtMost64KiBCountedWhenHandedOut) {
    std::string bytes(4'000'000, 'Z');
    std::atomic<uint64_t> counted{0};
    bool stop = false;
    CountingBody body(bytes, counted, [&] { return stop; });
    std::vector<char> buffer(100'000);
    EXPECT_EQ(*body.read(buffer.data(), 8192), 8192u);
    EXPECT_EQ(*body.read(buffer.data(), 100'000), 65536u);
    body.seek(3'990'000);
    EXPECT_EQ(*body.read(buffer.data(), 100'000), 10'000u);
    EXPECT_EQ(*body.read(buffer.data(), 100'000), 0u);
    EXPECT_EQ(counted.load(), 8192u + 65536u + 10'000u);
    EXPECT_EQ(buffer[0], 'Z');
    stop = true;
    body.seek(0);
    auto refused = body.read(buffer.data(), 100);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "stopped");
    EXPECT_EQ(counted.load(), 8192u + 65536u + 10'000u);
}

TEST(ThroughputMeter, WindowMarkAndResult) {
    using namespace std::chrono;
    auto start = Clock::time_point{} + hours(1);
    ThroughputMeter meter(start, milliseconds(1500), milliseconds(1500));
    EXPECT_EQ(meter.tick(start + milliseconds(200), 100), 0.0);  // one sample: rate 0
    for (int i = 2; i <= 8; ++i) meter.tick(start + milliseconds(200 * i), 100 * static_cast<uint64_t>(i));
    ASSERT_TRUE(meter.mark());
    EXPECT_EQ(meter.mark()->first, start + milliseconds(1600));  // first tick at or after 1.5 s
    EXPECT_EQ(meter.mark()->second, 800u);
    // At 1.8 s the sample of 0.2 s is 1.6 s old and goes; the one of 0.4 s (1.4 s old) stays.
    double rate = meter.tick(start + milliseconds(1800), 900);
    EXPECT_DOUBLE_EQ(rate, 700.0 / 1.4);
    EXPECT_EQ(meter.window_size(), 8u);
    // A sample exactly 1.5 s older stays.
    ThroughputMeter exact(start, milliseconds(1500), milliseconds(1500));
    exact.tick(start + milliseconds(500), 0);
    exact.tick(start + milliseconds(2000), 1500);
    EXPECT_EQ(exact.window_size(), 2u);
    exact.tick(start + milliseconds(2001), 1500);
    EXPECT_EQ(exact.window_size(), 2u);
    // Result: from the mark to the end.
    EXPECT_DOUBLE_EQ(meter.result(start + milliseconds(2600), 1800), 1000.0 / 1.0);
    ThroughputMeter unmarked(start, milliseconds(1500), milliseconds(1500));
    EXPECT_DOUBLE_EQ(unmarked.result(start + milliseconds(500), 1000), 2000.0);
}

}  // namespace
}  // namespace orvik::speedtest
