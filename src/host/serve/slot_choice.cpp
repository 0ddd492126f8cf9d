#include "host/serve/slot_choice.h"

namespace orvik::host::serve {

SlotHolder* slot_to_take(const std::vector<SlotHolder*>& holders, const ServeLimits& limits, RequestStart taker,
                         std::chrono::steady_clock::time_point now) {
    SlotHolder* chosen = nullptr;
    if (taker == RequestStart::head_coming) return chosen;
    // One that has not shown the token, past its grace, whatever it has sent or is still
    // sending: the oldest first. (Not while the loop has yet to read what it sent: a busy loop
    // must not take the slot of a client whose whole head is waiting to be read.)
    for (SlotHolder* holder : holders) {
        if (holder->authenticated()) continue;
        if (now - holder->slot_given_at() < limits.begun_head_grace || holder->has_unread_request()) continue;
        if (!chosen || holder->slot_given_at() < chosen->slot_given_at()) chosen = holder;
    }
    // A connection that has not shown the token never takes the slot of one that has.
    if (chosen || !shows_token(taker)) return chosen;
    // A body that is about to be dropped anyway (a runaway script's calls must not keep every
    // other call out), the one that has received least first; a body still coming is not.
    std::optional<StalledBody> chosen_body;
    for (SlotHolder* holder : holders) {
        auto body = holder->stalled_body();
        if (!body || now - body->since < limits.body_yield_time) continue;
        if (!chosen_body || body->received < chosen_body->received) {
            chosen = holder;
            chosen_body = body;
        }
    }
    if (chosen) return chosen;
    // A kept-alive one silent between requests, the longest waiting first.
    for (SlotHolder* holder : holders) {
        if (!holder->authenticated() || !holder->silent()) continue;
        if (!chosen || holder->waiting_since() < chosen->waiting_since()) chosen = holder;
    }
    return chosen;
}

}  // namespace orvik::host::serve
