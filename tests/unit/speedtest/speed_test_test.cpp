// The speed test against a local stand-in of the service on 127.0.0.1, with short phases.
#include <gtest/gtest.h>

#include <thread>

#include "platform/clock.h"
#include "platform/posix/services_posix.h"
#include "speedtest/speed_test.h"
#include "support/fakes.h"
#include "support/speed_server.h"

namespace orvik::speedtest {
namespace {

using namespace std::chrono_literals;
using Answer = testing::SpeedServer::Answer;
using Request = testing::SpeedServer::Request;

SpeedTimings short_timings() { return {800ms, 100ms, 300ms, 300ms}; }

struct Harness {
    testing::SpeedServer server;
    platform::posix::CurlHttp http;
    platform::SystemClock clock;
    testing::RecordingHost host;
    std::atomic<uint64_t> generation{1};
    bridge::ProgressEmitter emitter{host, "speed-progress", clock};
    SpeedRun run{http, server.origin(), generation, 1, emitter, short_timings()};

    std::vector<SortedJson> events() {
        std::vector<SortedJson> out;
        for (auto& e : host.events_named("speed-progress")) out.push_back(SortedJson::parse(e.payload));
        return out;
    }
};

TEST(SpeedTest, FullRunReportsPingRatesServerAndEvents) {
    Harness r;
    r.server.answer_with([](const Request& request) {
        Answer answer;
        answer.headers = {{"Server-Timing", "cfRequestDuration;dur=0.5"}, {"CF-RAY", "8a1b2c3d4e-LHR"}};
        if (request.index == 1) answer.headers[1].second = "zzz-OTHER";
        return answer;
    });
    r.server.set_rates(40'000'000, 20'000'000);
    auto result = run_speed_test(r.run);
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(result->server, "LHR");
    EXPECT_GE(result->ping_ms, 0.1);
    EXPECT_NEAR(result->down, 40e6, 40e6 * 0.25);
    EXPECT_NEAR(result->up, 20e6, 20e6 * 0.35);
    auto events = r.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front()["phase"], "ping");
    EXPECT_EQ(events.back().dump(), R"({"percent":1.0,"phase":"done","value":0.0})");
    bool down_seen = false, up_seen = false;
    for (auto& e : events) {
        down_seen |= e["phase"] == "down";
        up_seen |= e["phase"] == "up";
    }
    EXPECT_TRUE(down_seen && up_seen);
    Json reply = serialize_speed_result(*result);
    std::vector<std::string> keys;
    for (auto& [key, _] : reply.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"pingMs", "jitterMs", "down", "up", "server"}));
}

TEST(SpeedTest, PingFailuresAreBusyOrNetwork) {
    struct Case {
        uint64_t failing_index;
        int status;
        const char* error;
        size_t events;
    } cases[] = {{0, 429, "busy", 0}, {5, 503, "network", 4}, {3, 429, "busy", 2}};
    for (const auto& c : cases) {
        Harness r;
        r.server.answer_with([&](const Request& request) {
            Answer answer;
            if (request.index == c.failing_index) answer.status = c.status;
            return answer;
        });
        auto result = run_speed_test(r.run);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), c.error);
        EXPECT_LE(r.events().size(), c.events);
        EXPECT_EQ(r.server.requests(), c.failing_index + 1);
    }
}

TEST(SpeedTest, NoServerIsNetwork) {
    platform::posix::CurlHttp http;
    platform::SystemClock clock;
    testing::RecordingHost host;
    std::atomic<uint64_t> generation{1};
    bridge::ProgressEmitter emitter{host, "speed-progress", clock};
    std::string origin;
    {
        testing::SpeedServer gone;
        origin = gone.origin();
    }
    SpeedRun run{http, origin, generation, 1, emitter, short_timings()};
    auto result = run_speed_test(run);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "network");
}

TEST(SpeedTest, APhaseWithoutBytesAsksTheProbe) {
    for (auto [status, probe_status, error] : {std::tuple{429, 429, "busy"}, {500, 500, "network"}, {503, 200, "network"}}) {
        Harness r;
        r.server.answer_with([&, status = status, probe_status = probe_status](const Request& request) {
            Answer answer;
            bool probe = request.index >= 6;
            answer.status = probe ? probe_status : status;
            return answer;
        });
        auto result = measure_throughput(r.run, Phase::Down, {});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), error);
        EXPECT_EQ(r.server.requests(), 7u);  // six failed requests and the probe
    }
}

TEST(SpeedTest, CancelDuringDownloadRejectsWithoutUploadOrDone) {
    Harness r;
    r.run.timings.phase = 3s;
    r.server.set_rates(10'000'000, 0);
    std::thread canceller([&] {
        while (r.server.bytes_sent() < 1'000'000) std::this_thread::sleep_for(5ms);
        r.generation.fetch_add(1);
    });
    auto started = std::chrono::steady_clock::now();
    auto result = run_speed_test(r.run);
    canceller.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    for (auto& e : r.events()) EXPECT_TRUE(e["phase"] == "ping" || e["phase"] == "down") << e.dump();
    EXPECT_EQ(r.server.bytes_received(), 0u);
}

TEST(SpeedTest, AStalledTransferDoesNotHoldThePhase) {
    Harness r;
    r.server.answer_with([](const Request&) {
        Answer answer;
        answer.stall_after = 200'000;  // then silence, connection open
        return answer;
    });
    r.server.set_rates(1'000'000, 0);  // so bytes still come after the warm-up mark
    auto started = std::chrono::steady_clock::now();
    auto result = measure_throughput(r.run, Phase::Down, {});
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.ok()) << result.error().text() << " sent " << r.server.bytes_sent() << " received "
                             << r.server.bytes_received();
    EXPECT_GT(*result, 0.0);
    EXPECT_LT(took, r.run.timings.phase + 1200ms);
}

TEST(SpeedTest, AStalledUploadAnswerDoesNotHoldThePhase) {
    Harness r;
    r.server.answer_with([](const Request&) {
        Answer answer;
        answer.delay = 30s;  // the body is read, the answer never comes in time
        return answer;
    });
    const std::string body(kUploadBytes, 'Z');
    auto started = std::chrono::steady_clock::now();
    auto result = measure_throughput(r.run, Phase::Up, body);
    EXPECT_LT(std::chrono::steady_clock::now() - started, r.run.timings.phase + 1200ms);
    EXPECT_TRUE(result.ok());  // the bodies went out before the mark: a rate, however low
    r.server.stop();
}

TEST(SpeedTest, APingWaitsOnlyForItsHead) {
    // Pings whose bodies never end (announced, or not announced at all): the run goes on.
    Harness r;
    r.server.answer_with([](const Request& request) {
        Answer answer;
        if (request.index >= 1 && request.index <= 10) {
            answer.length = 1ull << 40;
            answer.stall_after = 16;
        }
        return answer;
    });
    std::thread watchdog([&] {
        // Without the fix the run would wait forever: a cancel after 5 s makes that a failure.
        for (int i = 0; i < 500 && r.generation.load() == 1 && r.server.requests() < 12; ++i) std::this_thread::sleep_for(10ms);
        if (r.server.requests() < 12) r.generation.fetch_add(1);
    });
    auto result = run_speed_test(r.run);
    watchdog.join();
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_GT(result->down, 0.0);
}

TEST(SpeedTest, ACancelStopsEveryExchangeWithinASecond) {
    // Each exchange of the run held by a head that never comes, then cancelled.
    struct Case {
        const char* name;
        uint64_t stalled_index;  // the request whose answer never comes
        bool whole_run;          // run_speed_test, else the download phase alone
        bool failing_phase;      // every phase request fails, so the probe runs
    } cases[] = {
        {"the first ping", 0, true, false},
        {"a later ping", 4, true, false},
        {"a download", 11, true, false},
        {"the zero-byte probe", 6, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness r;
        r.run.timings.phase = 400ms;
        r.server.answer_with([&](const Request& request) {
            Answer answer;
            if (c.failing_phase) answer.status = 500;
            if (request.index == c.stalled_index) answer.delay = 60s;
            return answer;
        });
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller([&] {
            while (r.server.requests() <= c.stalled_index) std::this_thread::sleep_for(5ms);
            std::this_thread::sleep_for(100ms);
            cancelled_at = std::chrono::steady_clock::now();
            r.generation.fetch_add(1);
        });
        Result<double> result = 0.0;
        if (c.whole_run) {
            auto whole = run_speed_test(r.run);
            if (!whole.ok()) result = whole.error();
        } else {
            result = measure_throughput(r.run, Phase::Down, {});
        }
        auto ended = std::chrono::steady_clock::now();
        canceller.join();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().text(), "cancelled");
        EXPECT_LT(ended - cancelled_at, 1s);
        r.server.stop();
    }
}

TEST(SpeedTest, ANewerRunSupersedesTheOlder) {
    Harness r;
    r.server.set_rates(20'000'000, 20'000'000);
    std::thread newer([&] {
        std::this_thread::sleep_for(300ms);
        r.generation.fetch_add(1);  // what a second speed_test does at its start
    });
    auto result = run_speed_test(r.run);
    newer.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), "cancelled");
    SpeedRun second{r.http, r.server.origin(), r.generation, r.generation.load(), r.emitter, short_timings()};
    EXPECT_TRUE(run_speed_test(second).ok());
}

}  // namespace
}  // namespace orvik::speedtest
