#include "speedtest/speed_test.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <thread>

#include "speedtest/header_rules.h"

namespace orvik::speedtest {
namespace {

constexpr const char* kDefaultOrigin = "https://speed.cloudflare.com";
constexpr int kPingRequests = 11;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return to > from ? std::chrono::duration<double>(to - from).count() : 0.0;
}

platform::HttpAgentOptions agent_options() { return platform::HttpAgentOptions{}; }

std::unique_ptr<platform::HttpAgent> new_agent(platform::Http& http) { return http.make_agent(agent_options()); }

// A failed answer's error text: "busy" for HTTP 429, "network" for everything else.
Error failure_for_status(int status) { return Error::other(status == 429 ? "busy" : "network"); }

Error zero_byte_probe(const SpeedRun& run, const std::string& url) {
    auto agent = new_agent(run.http);
    if (!agent) return Error::other("network");
    platform::HttpExchange probe;
    probe.url = url;
    probe.on_head = [](int, const platform::HttpHeaders&) { return false; };
    probe.should_stop = [&run] { return run.cancelled(); };
    auto status = agent->exchange(probe);
    if (run.cancelled()) return Error::other("cancelled");
    return failure_for_status(status.ok() ? *status : 0);
}

void download_worker(platform::HttpAgent& agent, const std::string& url, std::atomic<uint64_t>& bytes,
                     const std::function<bool()>& stop) {
    if (stop()) return;
    platform::HttpExchange request;
    request.url = url;
    bool failed = false;
    request.on_head = [&](int status, const platform::HttpHeaders&) {
        if (status >= 400) {
            failed = true;
            return false;
        }
        return !stop();
    };
    request.on_data = [&](std::string_view piece) {
        // Pieces come at most 64 KiB long: one count per read.
        bytes.fetch_add(piece.size(), std::memory_order_relaxed);
        return !stop();
    };
    request.should_stop = stop;
    while (true) {
        auto result = agent.exchange(request);
        if (!result.ok() || failed || stop()) return;
    }
}

void upload_worker(platform::HttpAgent& agent, const std::string& url, std::atomic<uint64_t>& bytes,
                   const std::function<bool()>& stop, const std::string& upload_body) {
    if (stop()) return;
    while (true) {
        CountingBody body(upload_body, bytes, stop);
        platform::HttpExchange request;
        request.method = "POST";
        request.url = url;
        request.headers = {{"content-type", "application/octet-stream"},
                           {"content-length", std::to_string(upload_body.size())}};
        request.body_length = upload_body.size();
        request.body = [&body](char* buffer, size_t size) { return body.read(buffer, size); };
        bool failed = false;
        request.on_head = [&](int status, const platform::HttpHeaders&) {
            failed = status >= 400;
            return true;
        };
        request.on_data = [](std::string_view) { return true; };
        request.should_stop = stop;
        auto result = agent.exchange(request);
        if (!result.ok() || failed || stop()) return;
    }
}

}  // namespace

std::string speed_service_origin() {
    const char* value = std::getenv("ORVIK_SPEED_ORIGIN");
    std::string origin = value && *value ? value : kDefaultOrigin;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

std::atomic<uint64_t>& speed_generation() {
    static std::atomic<uint64_t> generation{0};
    return generation;
}

Json serialize_speed_result(const SpeedResult& result) {
    Json out = Json::object();
    out["pingMs"] = fraction_json(result.ping_ms);
    out["jitterMs"] = fraction_json(result.jitter_ms);
    out["down"] = fraction_json(result.down);
    out["up"] = fraction_json(result.up);
    out["server"] = result.server;
    return out;
}

void SpeedRun::progress(const char* phase, double percent, double value) const {
    if (cancelled()) return;
    SortedJson payload = SortedJson::object();
    payload["percent"] = bridge::percent_value(percent);
    payload["phase"] = phase;
    payload["value"] = std::isfinite(value) ? SortedJson(value) : SortedJson(nullptr);
    emitter.emit_progress(payload, std::string_view(phase) == "done");
}

std::pair<double, double> ping_stats(const std::vector<double>& samples) {
    size_t n = samples.size();
    if (n == 0) return {0, 0};
    if (n == 1) return {samples[0], 0};
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::isless(a, b) || (!std::isnan(a) && std::isnan(b)); });
    double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
    double jitter = 0;
    for (size_t k = 1; k < n; ++k) jitter += std::fabs(samples[k] - samples[k - 1]);
    return {median, jitter / static_cast<double>(n - 1)};
}

double ThroughputMeter::tick(Clock::time_point at, uint64_t bytes) {
    if (!m_mark && at - m_start >= m_mark_after) m_mark = std::make_pair(at, bytes);
    m_samples.emplace_back(at, bytes);
    while (m_samples.size() >= 2 && at - m_samples.front().first > m_window) m_samples.pop_front();
    double dt = seconds_between(m_samples.front().first, at);
    uint64_t moved = bytes >= m_samples.front().second ? bytes - m_samples.front().second : 0;
    return dt > 0 ? static_cast<double>(moved) / dt : 0.0;
}

double ThroughputMeter::result(Clock::time_point end, uint64_t total) const {
    auto [t0, b0] = m_mark.value_or(std::make_pair(m_start, uint64_t{0}));
    double dt = seconds_between(t0, end);
    uint64_t moved = total >= b0 ? total - b0 : 0;
    return dt > 0 ? static_cast<double>(moved) / dt : 0.0;
}

Result<size_t> CountingBody::read(char* buffer, size_t size) {
    if (m_stop && m_stop()) return Error(ErrorCode::Io, "stopped");
    size_t left = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    size_t n = std::min({size, left, kPiece});
    std::copy_n(m_bytes.data() + m_position, n, buffer);
    m_position += n;
    if (n > 0) m_counter.fetch_add(n, std::memory_order_relaxed);
    return n;
}

Result<double> measure_throughput(const SpeedRun& run, Phase phase, const std::string& upload_body) {
    const Clock::time_point start = Clock::now();
    std::atomic<uint64_t> phase_bytes{0};
    ThroughputMeter meter(start, run.timings.window, run.timings.mark);
    const std::string download_url = run.origin + "/__down?bytes=" + std::to_string(kDownloadBytes);
    const std::string upload_url = run.origin + "/__up";
    const char* phase_name = phase == Phase::Down ? "down" : "up";
    auto limit = run.timings.phase;
    std::atomic<bool> abandoned{false};
    std::function<bool()> stop = [&run, &abandoned, start, limit] {
        return run.cancelled() || abandoned.load() || Clock::now() - start >= limit;
    };

    std::vector<std::thread> workers;
    std::exception_ptr fault;
    std::mutex fault_lock;
    auto join_all = [&] {
        for (auto& worker : workers)
            if (worker.joinable()) worker.join();
    };
    try {
        for (int i = 0; i < kWorkers; ++i) {
            workers.emplace_back([&] {
                try {
                    auto agent = new_agent(run.http);
                    if (!agent) return;
                    if (phase == Phase::Down)
                        download_worker(*agent, download_url, phase_bytes, stop);
                    else
                        upload_worker(*agent, upload_url, phase_bytes, stop, upload_body);
                } catch (...) {
                    std::lock_guard<std::mutex> guard(fault_lock);
                    if (!fault) fault = std::current_exception();
                }
            });
        }
    } catch (...) {
        // A worker that could not start fails the run, once the started ones have ended.
        abandoned.store(true);
        join_all();
        throw;
    }

    if (!run.cancelled()) {
        while (Clock::now() - start < limit) {
            std::this_thread::sleep_for(run.timings.tick);
            Clock::time_point t = Clock::now();
            uint64_t b = phase_bytes.load();
            double rate = meter.tick(t, b);
            run.progress(phase_name, seconds_between(start, t) / std::chrono::duration<double>(limit).count(), rate);
            if (run.cancelled()) break;
        }
    }
    join_all();
    if (fault) std::rethrow_exception(fault);
    if (run.cancelled()) return Error::other("cancelled");
    Clock::time_point end = Clock::now();
    uint64_t total = phase_bytes.load();
    if (total == 0) return zero_byte_probe(run, download_url);
    return meter.result(end, total);
}

Result<SpeedResult> run_speed_test(const SpeedRun& run) {
    SpeedResult result;
    auto agent = new_agent(run.http);
    const std::string url = run.origin + "/__down?bytes=0";
    std::vector<double> samples;
    for (int i = 0; i < kPingRequests; ++i) {
        if (run.cancelled()) return Error::other("cancelled");
        if (!agent) return Error::other("network");
        platform::HttpExchange request;
        request.url = url;
        Clock::time_point t0 = Clock::now();
        Clock::time_point answered = t0;
        int status = 0;
        std::optional<std::string> timing, ray;
        request.on_head = [&](int code, const platform::HttpHeaders& headers) {
            answered = Clock::now();
            status = code;
            if (auto value = platform::find_header(headers, "server-timing")) timing = std::string(*value);
            if (auto value = platform::find_header(headers, "cf-ray")) ray = std::string(*value);
            // A ping is its head: a body announced as empty ends here and keeps the connection;
            // any other body is not waited for (one that never ends would hold the run).
            return code < 400 && platform::find_header(headers, "content-length") == std::optional<std::string_view>("0");
        };
        request.on_data = [](std::string_view) { return false; };
        request.should_stop = [&run] { return run.cancelled(); };
        auto outcome = agent->exchange(request);
        if (run.cancelled()) return Error::other("cancelled");
        if (status >= 400) return failure_for_status(status);
        // A body that breaks off after the answer arrived is not a failed request.
        if (!outcome.ok() && status == 0) return Error::other("network");
        double rtt = std::chrono::duration<double, std::milli>(answered - t0).count();
        double duration = server_timing_duration(timing ? std::optional<std::string_view>(*timing) : std::nullopt);
        double sample = std::max(rtt - duration, 0.1);
        if (std::isnan(sample)) sample = 0.1;
        if (i == 0) {
            result.server = cf_ray_server_id(ray ? std::optional<std::string_view>(*ray) : std::nullopt);
            continue;
        }
        samples.push_back(sample);
        auto [median, jitter] = ping_stats(samples);
        run.progress("ping", static_cast<double>(i) / 10.0, median);
    }
    agent.reset();
    std::tie(result.ping_ms, result.jitter_ms) = ping_stats(samples);

    auto down = measure_throughput(run, Phase::Down, {});
    if (!down.ok()) return down.error();
    result.down = *down;
    {
        const std::string upload_body(kUploadBytes, 'Z');
        auto up = measure_throughput(run, Phase::Up, upload_body);
        if (!up.ok()) return up.error();
        result.up = *up;
    }
    run.progress("done", 1.0, 0);
    return result;
}

}  // namespace orvik::speedtest
