// Which holder gives up its slot to a request that has begun, when every slot is taken: the
// rules alone, with no sockets.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/serve/serve_host.h"

namespace orvik::host::serve {

// What the first bytes of a waiting connection's request show, looked at without taking them:
// its turn for a slot (the best first) and whose slot it may take.
enum class RequestStart {
    call_in_hand,   // its whole head, showing the token, and its whole body
    token_shown,    // its whole head, showing the token; its body still coming
    without_token,  // its whole head, without the token (or no request at all): a refusal
    head_coming,    // part of a head
};

// Whether it has shown the token: only then may it take the slot of one that has.
inline bool shows_token(RequestStart start) { return start <= RequestStart::token_shown; }

// A call's body of which no byte has come for a while, nor is there any to read.
struct StalledBody {
    std::chrono::steady_clock::time_point since;  // its last byte, or the body's start
    uint64_t received = 0;                         // bytes of the body read so far
};

// A connection holding a slot, as admission sees it.
class SlotHolder {
public:
    // Has shown the token in a request.
    virtual bool authenticated() const = 0;
    // Has bytes of a request the loop has not read yet, or a whole head not yet routed: it is
    // at work (the loop is behind), not trickling.
    virtual bool has_unread_request() = 0;
    virtual std::chrono::steady_clock::time_point slot_given_at() const = 0;
    // Waiting between requests with no byte of the next come, nor any to read, for longer than
    // the grace time.
    virtual bool silent() = 0;
    virtual std::chrono::steady_clock::time_point waiting_since() const = 0;
    // Reading a call's body that has stopped coming. None otherwise.
    virtual std::optional<StalledBody> stalled_body() = 0;
    virtual void close() = 0;

protected:
    ~SlotHolder() = default;
};

// The holder whose slot a request (`taker`, what its first bytes showed) may take when every
// slot is taken, if any: for a whole head, the oldest holder that has not shown the token, past
// its grace (a head still coming gains nothing from taking another's place); for a request that
// has shown the token, else the body closest to being dropped that has received least, else the
// longest-idle kept-alive one.
SlotHolder* slot_to_take(const std::vector<SlotHolder*>& holders, const ServeLimits& limits, RequestStart taker,
                         std::chrono::steady_clock::time_point now);

}  // namespace orvik::host::serve
