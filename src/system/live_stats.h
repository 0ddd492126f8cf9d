// One live sample of processor, memory and network use, shared by every poller and reused
// for 0.4 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "platform/clock.h"
#include "platform/sampler.h"
#include "util/json.h"

namespace orvik::system {

inline constexpr std::chrono::nanoseconds kLiveReuse{400'000'000};
inline constexpr double kLiveMinSeconds = 0.2;

// The current sample: the stored one when under 0.4 s old, else a fresh one.
app::LiveStats live_stats(app::Guarded<app::LiveState>& live, platform::Sampler& sampler, platform::Clock& clock);
Json serialize_live_stats(const app::LiveStats& stats);

// Whether an interface's traffic counts (virtual, loopback and filter adapters do not).
bool counts_interface(std::string_view name);
// Bytes moved on the counted interfaces between two readings: interfaces new in `after` and
// counters that went down add nothing.
std::pair<uint64_t, uint64_t> network_delta(const std::vector<platform::NetworkCounters>& before,
                                            const std::vector<platform::NetworkCounters>& after);
// bytes / max(seconds, 0.2) as a whole number, saturating; NaN or negative gives 0.
uint64_t rate_per_second(uint64_t bytes, double seconds);

}  // namespace orvik::system
