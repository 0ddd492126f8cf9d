// The cost of live_stats on this build's platform code: every call a refresh (processor times,
// memory status, interface table), and calls answered from the 0.4 s sample. The command runs
// on the interface's thread, so a refresh must stay well under 1 ms.
// Usage: live_stats_bench [calls]   (default 5000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/clock.h"
#include "system/live_stats.h"
#ifdef _WIN32
#include "platform/win32/services_win32.h"
#else
#include "platform/posix/services_posix.h"
#endif

using namespace orvik;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 5000;
#ifdef _WIN32
    std::unique_ptr<platform::Sampler> sampler = platform::win32::make_sampler();
#else
    auto sampler = std::make_unique<platform::posix::PosixSampler>();
#endif
    platform::SystemClock clock;
    app::Guarded<app::LiveState> live;
    live.value.cpu_reading = sampler->cpu_times();
    live.value.networks = sampler->network();
    live.value.sampled_at = clock.monotonic();

    auto run = [&](bool refresh) {
        auto start = Clock::now();
        uint64_t sink = 0;
        for (int i = 0; i < calls; ++i) {
            if (refresh) {
                std::lock_guard<std::mutex> guard(live.lock);
                live.value.sampled_at -= std::chrono::seconds(1);  // the sample is old: refresh
            }
            sink += system::live_stats(live, *sampler, clock).ram_total;
        }
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
        return std::make_pair(us, sink);
    };
    auto [refresh_us, a] = run(true);
    auto [reuse_us, b] = run(false);
    std::printf("live_stats, %d calls each\n", calls);
    std::printf("  with a refresh every call: %8.1f us per call (%.2f of the 1 ms budget)\n", refresh_us,
                refresh_us / 1000.0);
    std::printf("  from the 0.4 s sample:     %8.3f us per call\n", reuse_us);
    // Where a refresh spends its time.
    auto each = [&](auto read) {
        auto start = Clock::now();
        for (int i = 0; i < calls; ++i) read();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    };
    double cpu_us = each([&] { (void)sampler->cpu_times(); });
    double memory_us = each([&] { (void)sampler->memory(); });
    double network_us = each([&] { (void)sampler->network(); });
    std::printf("  of which: processor %.1f us, memory %.1f us, interface table %.1f us\n", cpu_us, memory_us,
                network_us);
    std::printf("  interfaces counted: %zu (checksum %llu)\n", sampler->network().size(),
                static_cast<unsigned long long>((a + b) % 1000));
    return refresh_us < 1000.0 ? 0 : 1;
}
