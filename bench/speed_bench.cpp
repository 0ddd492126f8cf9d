// The speed test's throughput phases against the local stand-in of the service: the reported
// download and upload rates against the set link rates (10, 100 and 1,000 Mbit/s), and what the
// client moves over loopback with its six workers when nothing limits it.
// Usage: speed_bench [seconds per phase]   (default 10, as the program runs it)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"
#include "quiet_host.h"
#include "platform/clock.h"
#include "platform/posix/services_posix.h"
#include "speedtest/speed_test.h"
#include "support/speed_server.h"

using namespace orvik;

namespace {

using orvik::bench::QuietHost;

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    platform::posix::CurlHttp http;
    platform::SystemClock clock;
    QuietHost host;
    std::atomic<uint64_t> generation{1};
    bridge::ProgressEmitter emitter(host, "speed-progress", clock);
    speedtest::SpeedTimings timings;
    timings.phase = std::chrono::nanoseconds(static_cast<int64_t>(seconds * 1e9));
    const std::string body(speedtest::kUploadBytes, 'Z');
    int worst = 0;

    std::printf("phase length %.1f s; rates in Mbit/s\n", seconds);
    std::printf("%10s %12s %12s %8s %12s %8s\n", "link", "download", "error", "", "upload", "error");
    for (double mbit : {10.0, 100.0, 1000.0}) {
        testing::SpeedServer server;
        uint64_t rate = static_cast<uint64_t>(mbit * 1e6 / 8);
        server.set_rates(rate, rate);
        speedtest::SpeedRun run{http, server.origin(), generation, 1, emitter, timings};
        auto down = speedtest::measure_throughput(run, speedtest::Phase::Down, {});
        auto up = speedtest::measure_throughput(run, speedtest::Phase::Up, body);
        double d = down.ok() ? *down * 8 / 1e6 : 0, u = up.ok() ? *up * 8 / 1e6 : 0;
        double de = (d - mbit) / mbit * 100, ue = (u - mbit) / mbit * 100;
        std::printf("%10.0f %12.2f %11.2f%% %8s %12.2f %7.2f%%\n", mbit, d, de, "", u, ue);
        if (std::fabs(de) > 5 || std::fabs(ue) > 5) worst = 1;
    }
    testing::SpeedServer open;
    speedtest::SpeedRun run{http, open.origin(), generation, 1, emitter, timings};
    auto down = speedtest::measure_throughput(run, speedtest::Phase::Down, {});
    auto up = speedtest::measure_throughput(run, speedtest::Phase::Up, body);
    std::printf("unlimited loopback, 6 workers: download %.2f GB/s, upload %.2f GB/s\n",
                down.ok() ? *down / 1e9 : 0.0, up.ok() ? *up / 1e9 : 0.0);
    return worst;
}
