#include "system/live_stats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "util/text.h"

namespace orvik::system {

bool counts_interface(std::string_view name) {
    std::string lower = text::ascii_lower(name);
    for (std::string_view word : {"loopback", "vethernet", "virtual", "filter"})
        if (lower.find(word) != std::string::npos) return false;
    return true;
}

std::pair<uint64_t, uint64_t> network_delta(const std::vector<platform::NetworkCounters>& before,
                                            const std::vector<platform::NetworkCounters>& after) {
    std::unordered_map<std::string_view, const platform::NetworkCounters*> previous;
    previous.reserve(before.size());
    for (const auto& row : before) previous.emplace(row.name, &row);
    uint64_t rx = 0, tx = 0;
    for (const auto& row : after) {
        if (!counts_interface(row.name)) continue;
        auto it = previous.find(row.name);
        if (it == previous.end()) continue;  // new: its previous counters equal its current ones
        const auto& old = *it->second;
        if (row.received > old.received) rx += row.received - old.received;
        if (row.transmitted > old.transmitted) tx += row.transmitted - old.transmitted;
    }
    return {rx, tx};
}

uint64_t rate_per_second(uint64_t bytes, double seconds) {
    double rate = static_cast<double>(bytes) / std::max(seconds, kLiveMinSeconds);
    if (std::isnan(rate) || rate <= 0) return 0;
    if (rate >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(rate);
}

app::LiveStats live_stats(app::Guarded<app::LiveState>& guarded, platform::Sampler& sampler, platform::Clock& clock) {
    std::lock_guard<std::mutex> guard(guarded.lock);
    app::LiveState& live = guarded.value;
    auto now = clock.monotonic();
    if (live.sample && now >= live.sampled_at && now - live.sampled_at < kLiveReuse) return *live.sample;

    platform::CpuTimes cpu = sampler.cpu_times();
    // A reading that did not advance keeps the last figure (0 before the first).
    float load = live.sample ? live.sample->cpu : 0.0f;
    if (cpu.total > live.cpu_reading.total) load = platform::cpu_load_percent(live.cpu_reading, cpu);
    live.cpu_reading = cpu;

    platform::MemoryStatus memory = sampler.memory();
    std::vector<platform::NetworkCounters> networks = sampler.network();

    now = clock.monotonic();
    double seconds = now > live.sampled_at ? std::chrono::duration<double>(now - live.sampled_at).count() : 0.0;
    live.sampled_at = now;
    auto [rx, tx] = network_delta(live.networks, networks);
    live.networks = std::move(networks);

    app::LiveStats sample;
    sample.cpu = load;
    sample.ram_total = memory.total;
    sample.ram_used = memory.total >= memory.available ? memory.total - memory.available : 0;
    sample.down = rate_per_second(rx, seconds);
    sample.up = rate_per_second(tx, seconds);
    live.sample = sample;
    return sample;
}

Json serialize_live_stats(const app::LiveStats& stats) {
    Json out = Json::object();
    if (std::isfinite(stats.cpu)) {
        // The float's own shortest text (33.3, not 33.29999923706055).
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof(buffer), stats.cpu).ptr;
        out["cpu"] = std::strtod(std::string(buffer, end).c_str(), nullptr);
    } else {
        out["cpu"] = nullptr;
    }
    out["ramUsed"] = stats.ram_used;
    out["ramTotal"] = stats.ram_total;
    out["down"] = stats.down;
    out["up"] = stats.up;
    return out;
}

}  // namespace orvik::system
