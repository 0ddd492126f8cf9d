// Which connections the serve host takes, and when: the accept loop, the connections waiting
// without a slot, and which open connection gives up its slot to a request that has begun.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/serve/serve_host.h"
#include "host/serve/slot_choice.h"

namespace orvik::host::serve {

class Admission {
public:
    using Start = std::function<void(boost::asio::ip::tcp::socket, std::chrono::steady_clock::time_point opened)>;
    using Look = std::function<RequestStart(std::string_view first_bytes)>;
    // `start` makes a connection of a socket given a slot; that connection calls hold() at once.
    // `look` judges the first bytes of a waiting connection's request.
    Admission(boost::asio::io_context& io, const ServeLimits& limits, const bool& stopping, Start start, Look look);
    ~Admission();

    boost::asio::ip::tcp::acceptor& acceptor() { return m_acceptor; }

    // Takes every connection the system has queued into the waiting set, again and again.
    void accept();
    void hold(SlotHolder* connection) { m_open.push_back(connection); }
    // Its slot is free: a waiting request may have it.
    void release(SlotHolder* connection);
    // Gives slots to waiting requests, the best first, while one is free or may be taken.
    void admit();

private:
    struct Waiting;
    using WaitingList = std::list<std::shared_ptr<Waiting>>;

    void add_waiting(boost::asio::ip::tcp::socket socket);
    void wait_for_first_bytes(const std::shared_ptr<Waiting>& waiting);
    void look_at_request(const std::shared_ptr<Waiting>& waiting);
    void drop(Waiting& waiting);
    // Some waiting connection may be closed for a new one: not all are calls in hand.
    bool room_can_be_made() const;
    // The waiting connection to close for the one just accepted, which overfilled the set: that
    // one itself when no other may go.
    WaitingList::iterator to_close();
    WaitingList::iterator best_request();
    // A holder may become one whose slot can be taken: look again then.
    void look_again_after_grace();

    const ServeLimits& m_limits;
    const bool& m_stopping;
    Start m_start;
    Look m_look;
    // The connections holding a slot (all but event streams), in the order they came.
    std::vector<SlotHolder*> m_open;
    // Accepted and holding no slot, in the order they came.
    WaitingList m_waiting;
    // Where a waiting request's first bytes are looked at (one for all).
    std::vector<char> m_first_bytes;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_accept_pause;
    boost::asio::steady_timer m_grace_over;
    bool m_grace_armed = false;
    bool m_accepting = false;
    bool m_accept_paused = false;
    bool m_admitting = false;
};

}  // namespace orvik::host::serve
