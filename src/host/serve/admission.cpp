#include "host/serve/admission.h"

#include <algorithm>
#include <utility>

namespace orvik::host::serve {
namespace {

namespace net = boost::asio;
using SystemError = boost::system::error_code;

// After accept fails (out of descriptors, say) the next try waits this long.
constexpr std::chrono::milliseconds kAcceptPause{100};

}  // namespace

Admission::Admission(net::io_context& io, const ServeLimits& limits, const bool& stopping, Start start)
    : m_limits(limits), m_stopping(stopping), m_start(std::move(start)), m_acceptor(io), m_accept_pause(io),
      m_grace_over(io) {}

void Admission::release(SlotHolder* connection) {
    m_open.erase(std::remove(m_open.begin(), m_open.end(), connection), m_open.end());
    if (!m_stopping) accept();
}

SlotHolder* Admission::slot_to_take() const {
    const auto now = std::chrono::steady_clock::now();
    SlotHolder* chosen = nullptr;
    // One that has not shown the token, once past its grace time, whatever it has sent or is
    // still sending: the oldest first. (Not while the loop has yet to read what it sent: a busy
    // loop must not take the slot of a client whose whole head is waiting to be read.)
    for (SlotHolder* connection : m_open) {
        if (connection->authenticated()) continue;
        auto grace = connection->request_begun() ? m_limits.begun_head_grace : m_limits.silent_grace;
        if (now - connection->opened_at() < grace || connection->has_unread_request()) continue;
        if (!chosen || connection->opened_at() < chosen->opened_at()) chosen = connection;
    }
    if (chosen) return chosen;
    // Else one with the token whose call's body has stopped coming, the longest stalled first:
    // a runaway script's calls must not keep every other call out for the body's whole time.
    std::chrono::steady_clock::time_point stalled_since{};
    for (SlotHolder* connection : m_open) {
        auto since = connection->body_stalled_since();
        if (!since || now - *since < m_limits.stalled_body_grace) continue;
        if (!chosen || *since < stalled_since) {
            chosen = connection;
            stalled_since = *since;
        }
    }
    if (chosen) return chosen;
    // Else a kept-alive one silent between requests, the longest waiting first.
    for (SlotHolder* connection : m_open) {
        if (!connection->authenticated() || !connection->silent()) continue;
        if (!chosen || connection->waiting_since() < chosen->waiting_since()) chosen = connection;
    }
    return chosen;
}

void Admission::look_again_after_grace() {
    if (m_grace_armed) return;
    m_grace_armed = true;
    m_grace_over.expires_after(std::min({m_limits.silent_grace, m_limits.begun_head_grace, m_limits.stalled_body_grace}));
    m_grace_over.async_wait([this](SystemError error) {
        m_grace_armed = false;
        if (!error) accept();
    });
}

void Admission::accept() {
    if (m_stopping) return;
    if (m_queued) {
        if (m_open.size() >= m_limits.max_connections) {
            // Its slot's closing comes back here and starts it.
            if (SlotHolder* taken = slot_to_take())
                taken->close();
            else
                look_again_after_grace();
            return;
        }
        net::ip::tcp::socket socket = std::move(*m_queued);
        m_queued.reset();
        m_start(std::move(socket));
    }
    // The next one waits in `m_queued` until it has a slot; the rest in the system's queue.
    if (m_accepting || m_queued) return;
    m_accepting = true;
    m_acceptor.async_accept([this](SystemError error, net::ip::tcp::socket socket) {
        m_accepting = false;
        if (error == net::error::operation_aborted || m_stopping) return;
        if (error) {
            // Out of descriptors or memory: try again later instead of spinning on the failure.
            m_accept_pause.expires_after(kAcceptPause);
            m_accept_pause.async_wait([this](SystemError waited) {
                if (!waited) accept();
            });
            return;
        }
        m_queued = std::move(socket);
        accept();
    });
}

}  // namespace orvik::host::serve
