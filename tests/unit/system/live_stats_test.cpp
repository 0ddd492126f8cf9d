#include <gtest/gtest.h>

#include <cmath>

#include "support/fakes.h"
#include "system/live_stats.h"

namespace orvik::system {
namespace {

using namespace std::chrono_literals;

class ScriptedSampler final : public platform::Sampler {
public:
    platform::CpuTimes cpu_times() override {
        ++reads;
        return cpu;
    }
    platform::MemoryStatus memory() override { return mem; }
    std::vector<platform::NetworkCounters> network() override { return nets; }

    platform::CpuTimes cpu{100, 1000};
    platform::MemoryStatus mem{16'000, 4'000};
    std::vector<platform::NetworkCounters> nets{{"Ethernet", 0, 0}};
    int reads = 0;
};

struct Fixture {
    ScriptedSampler sampler;
    testing::FakeClock clock;
    app::Guarded<app::LiveState> live;
    Fixture() {
        live.value.cpu_reading = sampler.cpu_times();
        live.value.networks = sampler.network();
        live.value.sampled_at = clock.monotonic();
    }
    Json call() { return serialize_live_stats(live_stats(live, sampler, clock)); }
};

TEST(LiveStats, ReusesASampleYoungerThan400Ms) {
    Fixture f;
    f.clock.advance(500ms);
    Json first = f.call();
    int reads = f.sampler.reads;
    f.sampler.nets[0].received += 5'000'000;
    f.clock.advance(100ms);
    EXPECT_EQ(f.call().dump(), first.dump());
    f.clock.advance(299ms);
    EXPECT_EQ(f.call().dump(), first.dump());
    EXPECT_EQ(f.sampler.reads, reads);
    f.clock.advance(1ms);  // 400 ms: refreshed
    EXPECT_NE(f.call().dump(), first.dump());
}

TEST(LiveStats, RatesOverTheIntervalWithAFloorOf200Ms) {
    Fixture f;
    f.clock.advance(50ms);
    f.sampler.nets[0].received = 100'000;
    f.sampler.nets[0].transmitted = 20'000;
    Json first = f.call();
    EXPECT_EQ(first["down"], 500'000u);  // divided by 0.2, not 0.05
    EXPECT_EQ(first["up"], 100'000u);

    f.clock.advance(500ms);
    f.sampler.nets[0].received += 1'000'000;
    EXPECT_EQ(f.call()["down"], 2'000'000u);
}

TEST(LiveStats, MemoryAndProcessor) {
    Fixture f;
    f.sampler.cpu = {100 + 750, 1000 + 1000};  // 25 % busy
    f.clock.advance(1s);
    Json sample = f.call();
    EXPECT_EQ(sample["ramUsed"], 12'000u);
    EXPECT_EQ(sample["ramTotal"], 16'000u);
    EXPECT_EQ(sample["cpu"], 25.0);

    f.sampler.mem = {};  // cannot be read
    f.clock.advance(1s);  // no processor time passed: the figure stays
    sample = f.call();
    EXPECT_EQ(sample["ramUsed"], 0u);
    EXPECT_EQ(sample["ramTotal"], 0u);
    EXPECT_EQ(sample["cpu"], 25.0);
}

TEST(LiveStats, NotFiniteProcessorUseIsNull) {
    app::LiveStats stats;
    stats.cpu = std::nanf("");
    EXPECT_TRUE(serialize_live_stats(stats)["cpu"].is_null());
    stats.cpu = 33.3f;
    EXPECT_EQ(serialize_live_stats(stats).dump(), R"({"cpu":33.3,"ramUsed":0,"ramTotal":0,"down":0,"up":0})");
}

TEST(NetworkDelta, CountsOnlyRealAdaptersAndNeverWrapsAround) {
    using N = platform::NetworkCounters;
    std::vector<N> before{{"Ethernet", 1000, 500}, {"Wi-Fi", 5000, 100},        {"vEthernet (WSL)", 0, 0},
                          {"Loopback Pseudo-Interface 1", 0, 0}, {"VirtualBox Host-Only", 0, 0},
                          {"Ethernet-WFP Native MAC Layer LightWeight FILTER-0000", 0, 0}};
    std::vector<N> after{{"Ethernet", 3000, 700},     {"Wi-Fi", 10, 300},  // reset counter: contributes 0 received
                         {"vEthernet (WSL)", 9000, 9000}, {"Loopback Pseudo-Interface 1", 9000, 9000},
                         {"VirtualBox Host-Only", 9000, 9000},
                         {"Ethernet-WFP Native MAC Layer LightWeight FILTER-0000", 9000, 9000},
                         {"Ethernet 2", 7000, 7000}};  // new: contributes 0
    auto [rx, tx] = network_delta(before, after);
    EXPECT_EQ(rx, 2000u);
    EXPECT_EQ(tx, 200u + 200u);
}

TEST(RatePerSecond, SaturatesAndFloors) {
    EXPECT_EQ(rate_per_second(1000, 0), 5000u);
    EXPECT_EQ(rate_per_second(1000, -3), 5000u);
    EXPECT_EQ(rate_per_second(1000, 2), 500u);
    EXPECT_EQ(rate_per_second(UINT64_MAX, 0.2), UINT64_MAX);
    EXPECT_EQ(rate_per_second(0, 1), 0u);
}

}  // namespace
}  // namespace orvik::system
