// Throttled progress events: at most one every 80 ms per run, the final one always.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "host/host.h"
#include "platform/clock.h"
#include "util/json.h"

namespace orvik::bridge {

class ProgressEmitter {
public:
    static constexpr std::chrono::nanoseconds kMinInterval{80'000'000};

    // The first event of a run always goes out: the last send starts one second in the past.
    ProgressEmitter(host::Host& host, std::string event_name, platform::Clock& clock);

    // Sends `payload` (keys leave sorted) unless it is not forced and less than 80 ms passed
    // since the last event that went out. Broadcast failures are ignored.
    void emit_progress(const SortedJson& payload, bool force);

private:
    host::Host& m_host;
    std::string m_event_name;
    platform::Clock& m_clock;
    std::mutex m_lock;
    std::chrono::steady_clock::time_point m_last_sent;
};

// A percent for a payload: null when not finite.
SortedJson percent_value(double percent);

}  // namespace orvik::bridge
