// The message channel between a web view's page and the host: the page posts calls as JSON
// text {"id", "cmd", "args"}; the host answers each with {"id", "ok", "value" | "error"} and
// broadcasts events as {"event", "payload"}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/commands.h"
#include "util/json.h"

namespace orvik::host {

struct PageCall {
    uint64_t id = 0;
    std::string cmd;
    Json args;  // an object; {} when the call sent none
};

// None when the text is not a call: not JSON, no whole-number id, no command name, or
// arguments that are not an object.
std::optional<PageCall> parse_page_call(std::string_view text);

// The answer to call `id`.
std::string reply_message(uint64_t id, const bridge::Outcome& outcome);

// An event with its payload as JSON text (empty text stands for null).
std::string event_message(std::string_view event, std::string_view payload_json);

}  // namespace orvik::host
