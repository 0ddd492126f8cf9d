// The internet speed test: ping, then download and upload throughput against the speed-test
// service, with "speed-progress" events and cancellation by generation.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/progress.h"
#include "platform/http.h"
#include "util/json.h"
#include "util/result.h"

namespace orvik::speedtest {

using Clock = std::chrono::steady_clock;

// The service origin: ORVIK_SPEED_ORIGIN when set (scheme and host, no trailing slash), else
// the public service.
std::string speed_service_origin();

struct SpeedTimings {
    std::chrono::nanoseconds phase{std::chrono::seconds(10)};
    std::chrono::nanoseconds tick{std::chrono::milliseconds(200)};
    std::chrono::nanoseconds window{std::chrono::milliseconds(1500)};
    std::chrono::nanoseconds mark{std::chrono::milliseconds(1500)};
};

inline constexpr int kWorkers = 6;
inline constexpr uint64_t kDownloadBytes = 5'000'000;
inline constexpr size_t kUploadBytes = 4'000'000;
inline constexpr size_t kPiece = 64 * 1024;

struct SpeedResult {
    double ping_ms = 0;
    double jitter_ms = 0;
    double down = 0;  // bytes per second
    double up = 0;
    std::string server;
};

Json serialize_speed_result(const SpeedResult& result);

// One run's surroundings.
struct SpeedRun {
    platform::Http& http;
    std::string origin;
    const std::atomic<uint64_t>& generation_counter;
    uint64_t generation;
    bridge::ProgressEmitter& emitter;
    SpeedTimings timings;

    bool cancelled() const { return generation_counter.load() != generation; }
    // Sends one "speed-progress" unless the run is no longer current; "done" is forced.
    void progress(const char* phase, double percent, double value) const;
};

// The process-wide generation: each test takes the next value, a cancel moves it on.
std::atomic<uint64_t>& speed_generation();

// (median, jitter) of ping samples in milliseconds.
std::pair<double, double> ping_stats(const std::vector<double>& samples);

// The whole run: a result, or "cancelled", "busy" or "network".
Result<SpeedResult> run_speed_test(const SpeedRun& run);

// Phase rate in bytes per second, or "cancelled", "busy", "network".
enum class Phase { Down, Up };
Result<double> measure_throughput(const SpeedRun& run, Phase phase, const std::string& upload_body);

// The sliding window of one phase's ticks and its warm-up mark.
class ThroughputMeter {
public:
    ThroughputMeter(Clock::time_point start, std::chrono::nanoseconds window, std::chrono::nanoseconds mark)
        : m_start(start), m_window(window), m_mark_after(mark) {}
    // Adds the tick's sample and gives the rate over the window, bytes per second.
    double tick(Clock::time_point at, uint64_t bytes);
    // The phase's rate from the mark (or the start) to `end`.
    double result(Clock::time_point end, uint64_t total) const;
    std::optional<std::pair<Clock::time_point, uint64_t>> mark() const { return m_mark; }
    size_t window_size() const { return m_samples.size(); }

private:
    Clock::time_point m_start;
    std::chrono::nanoseconds m_window;
    std::chrono::nanoseconds m_mark_after;
    std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;
    std::optional<std::pair<Clock::time_point, uint64_t>> m_mark;
};

// The body of one upload request over the shared bytes: pieces of at most 64 KiB, each
// counted when handed out; refused with "stopped" once the stop rule holds.
class CountingBody {
public:
    CountingBody(const std::string& bytes, std::atomic<uint64_t>& counter, std::function<bool()> stop)
        : m_bytes(bytes), m_counter(counter), m_stop(std::move(stop)) {}
    Result<size_t> read(char* buffer, size_t size);
    void seek(size_t position) { m_position = position; }

private:
    const std::string& m_bytes;
    std::atomic<uint64_t>& m_counter;
    std::function<bool()> m_stop;
    size_t m_position = 0;
};

}  // namespace orvik::speedtest
