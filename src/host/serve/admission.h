// Which connections the serve host takes, and when: slots, the accept loop, and which open
// connection gives up its slot to a new one.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "host/serve/serve_host.h"

namespace orvik::host::serve {

// A connection holding a slot, as admission sees it.
class SlotHolder {
public:
    // Has shown the token in a request.
    virtual bool authenticated() const = 0;
    // Has received a byte of a request it has not finished.
    virtual bool request_begun() const = 0;
    // Has bytes of a request the loop has not read yet, or a whole head not yet routed: it is
    // at work (the loop is behind), not trickling.
    virtual bool has_unread_request() = 0;
    // When it was accepted.
    virtual std::chrono::steady_clock::time_point opened_at() const = 0;
    // Waiting for a request of which no byte has come, nor is there to read, for longer than
    // the grace time.
    virtual bool silent() = 0;
    virtual std::chrono::steady_clock::time_point waiting_since() const = 0;
    // Reading a call's body of which nothing is left to read: when its last byte came (or the
    // body was begun). None otherwise.
    virtual std::optional<std::chrono::steady_clock::time_point> body_stalled_since() = 0;
    virtual void close() = 0;

protected:
    ~SlotHolder() = default;
};

class Admission {
public:
    using Start = std::function<void(boost::asio::ip::tcp::socket)>;
    // `start` makes a connection of an accepted socket; that connection calls hold() at once.
    Admission(boost::asio::io_context& io, const ServeLimits& limits, const bool& stopping, Start start);

    boost::asio::ip::tcp::acceptor& acceptor() { return m_acceptor; }

    // Takes the next connection when a slot is free or may be taken; again and again.
    void accept();
    void hold(SlotHolder* connection) { m_open.push_back(connection); }
    // Its slot is free: a waiting connection may start.
    void release(SlotHolder* connection);

private:
    // The connection whose slot a new one may take, if any.
    SlotHolder* slot_to_take() const;
    // A waiting connection may become silent long enough to yield: look again then.
    void look_again_after_grace();

    const ServeLimits& m_limits;
    const bool& m_stopping;
    Start m_start;
    // The connections holding a slot (all but event streams), in the order they came.
    std::vector<SlotHolder*> m_open;
    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_accept_pause;
    boost::asio::steady_timer m_grace_over;
    bool m_grace_armed = false;
    bool m_accepting = false;
    // Accepted while every slot was at work: it starts once one is free or waiting.
    std::optional<boost::asio::ip::tcp::socket> m_queued;
};

}  // namespace orvik::host::serve
