#include "host/serve/admission.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace orvik::host::serve {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using SystemError = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// After accept fails (out of descriptors, say) the next try waits this long.
constexpr std::chrono::milliseconds kAcceptPause{100};
// How much of a waiting request is looked at: a call this large or smaller is seen whole.
constexpr size_t kFirstBytes = 64 * 1024;

}  // namespace

// A connection accepted and holding no slot: silent, or its request begun while every slot was
// taken. A descriptor and a timer; its bytes stay in the system until it has a slot.
struct Admission::Waiting {
    explicit Waiting(tcp::socket accepted)
        : socket(std::move(accepted)), first_request_over(socket.get_executor()) {}

    tcp::socket socket;  // before the timer, which runs on its executor
    net::steady_timer first_request_over;
    Clock::time_point opened = Clock::now();
    Clock::time_point begun;
    std::optional<RequestStart> start;  // none while silent
    bool gone = false;
    WaitingList::iterator place;
};

Admission::Admission(net::io_context& io, const ServeLimits& limits, const bool& stopping, Start start, Look look)
    : m_limits(limits), m_stopping(stopping), m_start(std::move(start)), m_look(std::move(look)),
      m_acceptor(io), m_accept_pause(io), m_grace_over(io) {}

Admission::~Admission() {
    // Their handlers may outlive the set; they find them gone.
    for (auto& waiting : m_waiting) waiting->gone = true;
}

void Admission::release(SlotHolder* connection) {
    m_open.erase(std::remove(m_open.begin(), m_open.end(), connection), m_open.end());
    admit();
}

Admission::WaitingList::iterator Admission::best_request() {
    auto best = m_waiting.end();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        const Waiting& waiting = **it;
        if (!waiting.start) continue;
        if (best == m_waiting.end() || *waiting.start < *(*best)->start ||
            (*waiting.start == *(*best)->start && waiting.begun < (*best)->begun))
            best = it;
    }
    return best;
}

void Admission::admit() {
    if (m_admitting || m_stopping) return;
    m_admitting = true;
    for (auto next = best_request(); next != m_waiting.end(); next = best_request()) {
        if (m_open.size() >= m_limits.max_connections) {
            SlotHolder* taken = slot_to_take(m_open, m_limits, *(*next)->start, Clock::now());
            if (!taken) {
                look_again_after_grace();
                break;
            }
            taken->close();
            m_open.erase(std::remove(m_open.begin(), m_open.end(), taken), m_open.end());
            continue;
        }
        std::shared_ptr<Waiting> waiting = *next;
        m_waiting.erase(next);
        waiting->gone = true;
        waiting->first_request_over.cancel();
        SystemError ignored;
        waiting->socket.non_blocking(false, ignored);
        m_start(std::move(waiting->socket), waiting->opened);
    }
    m_admitting = false;
    accept();  // the set may have room again
}

void Admission::look_again_after_grace() {
    if (m_grace_armed) return;
    m_grace_armed = true;
    m_grace_over.expires_after(std::min(m_limits.silent_grace, m_limits.begun_head_grace));
    m_grace_over.async_wait([this](SystemError error) {
        m_grace_armed = false;
        if (!error) admit();
    });
}

bool Admission::room_can_be_made() const {
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [](const auto& waiting) { return waiting->start != RequestStart::call_in_hand; });
}

Admission::WaitingList::iterator Admission::to_close() {
    // The oldest silent one past its grace (a client may connect a moment before it sends; one
    // whose bytes have come but not yet been looked at is passed over).
    auto now = Clock::now();
    auto young = m_waiting.end();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if ((*it)->start) continue;
        SystemError error;
        if ((*it)->socket.available(error) > 0 && !error) continue;
        if (now - (*it)->opened >= m_limits.silent_grace) return it;
        young = it;  // the rest came later still
        break;
    }
    // Then the oldest of the requests that have begun, the worst first; a call in hand stays.
    for (RequestStart start : {RequestStart::head_coming, RequestStart::without_token, RequestStart::token_shown}) {
        auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                               [start](const auto& waiting) { return waiting->start == start; });
        if (it != m_waiting.end()) return it;
    }
    // Then the oldest silent one within its grace; else the one just accepted (not yet looked at).
    return young != m_waiting.end() ? young : std::prev(m_waiting.end());
}

void Admission::drop(Waiting& waiting) {
    if (waiting.gone) return;
    waiting.gone = true;
    SystemError ignored;
    waiting.socket.close(ignored);
    waiting.first_request_over.cancel();
    m_waiting.erase(waiting.place);
}

void Admission::add_waiting(tcp::socket socket) {
    auto waiting = std::make_shared<Waiting>(std::move(socket));
    waiting->place = m_waiting.insert(m_waiting.end(), waiting);
    // A silent one, or one whose head is still coming, has the first request's time from its
    // opening, as it would with a slot.
    waiting->first_request_over.expires_at(waiting->opened + m_limits.first_request_time);
    waiting->first_request_over.async_wait([this, waiting](SystemError error) {
        if (error || waiting->gone) return;
        if (waiting->start && *waiting->start != RequestStart::head_coming) return;
        drop(*waiting);
        accept();
    });
    wait_for_first_bytes(waiting);
}

void Admission::wait_for_first_bytes(const std::shared_ptr<Waiting>& waiting) {
    waiting->socket.async_wait(tcp::socket::wait_read, [this, waiting](SystemError error) {
        if (waiting->gone) return;
        if (error) {
            drop(*waiting);
            return accept();
        }
        look_at_request(waiting);
    });
}

// Its request has begun: what has come so far says how soon it gets a slot. The bytes stay in
// the system for the connection to read once it has one.
void Admission::look_at_request(const std::shared_ptr<Waiting>& waiting) {
    if (m_first_bytes.empty()) m_first_bytes.resize(kFirstBytes);
    SystemError error;
    waiting->socket.non_blocking(true, error);
    size_t got = 0;
    if (!error) got = waiting->socket.receive(net::buffer(m_first_bytes), tcp::socket::message_peek, error);
    if (error == net::error::would_block || error == net::error::try_again) return wait_for_first_bytes(waiting);
    if (error || got == 0) {  // closed or reset before a byte came
        drop(*waiting);
        return accept();
    }
    waiting->start = m_look(std::string_view(m_first_bytes.data(), got));
    waiting->begun = Clock::now();
    if (*waiting->start != RequestStart::head_coming) waiting->first_request_over.cancel();
    admit();
}

void Admission::accept() {
    if (m_stopping || m_accepting || m_accept_paused) return;
    // With the set full of calls in hand, further connections wait in the system's queue until
    // one of them has a slot.
    if (m_waiting.size() >= m_limits.max_waiting && !room_can_be_made()) return;
    m_accepting = true;
    m_acceptor.async_accept([this](SystemError error, tcp::socket socket) {
        m_accepting = false;
        if (error == net::error::operation_aborted || m_stopping) return;
        if (error) {
            // Out of descriptors or memory: try again later instead of spinning on the failure.
            m_accept_paused = true;
            m_accept_pause.expires_after(kAcceptPause);
            m_accept_pause.async_wait([this](SystemError waited) {
                m_accept_paused = false;
                if (!waited) accept();
            });
            return;
        }
        add_waiting(std::move(socket));
        if (m_waiting.size() > m_limits.max_waiting) drop(**to_close());
        accept();
    });
}

}  // namespace orvik::host::serve
