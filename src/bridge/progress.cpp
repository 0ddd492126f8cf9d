#include "bridge/progress.h"

#include <cmath>

namespace orvik::bridge {

ProgressEmitter::ProgressEmitter(host::Host& host, std::string event_name, platform::Clock& clock)
    : m_host(host), m_event_name(std::move(event_name)), m_clock(clock),
      m_last_sent(clock.monotonic() - std::chrono::seconds(1)) {}

void ProgressEmitter::emit_progress(const SortedJson& payload, bool force) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto now = m_clock.monotonic();
    if (!force) {
        auto elapsed = now > m_last_sent ? now - m_last_sent : std::chrono::steady_clock::duration::zero();
        if (elapsed < kMinInterval) return;
    }
    m_last_sent = m_clock.monotonic();
    try {
        m_host.emit(m_event_name, payload.dump(-1, ' ', false, SortedJson::error_handler_t::replace));
    } catch (...) {
        // Events are fire-and-forget.
    }
}

SortedJson percent_value(double percent) { return std::isfinite(percent) ? SortedJson(percent) : SortedJson(nullptr); }

}  // namespace orvik::bridge
