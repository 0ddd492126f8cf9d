// What a call's body (POST /ipc) asks for: {"label", "cmd", "args"}, or why it is no call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "util/json.h"

namespace orvik::host::serve {

struct ParsedCall {
    int status = 200;  // 400: not a call; 413: too many values
    std::string error;
    std::string name;
    std::string label;  // the body's label, else `window`, else "main"
    std::shared_ptr<Json> args;
};

// Parses with at most `max_values` JSON values, so that a body of tiny values never builds a
// large tree.
ParsedCall read_call(const std::string& body, const std::string& window, size_t max_values);

}  // namespace orvik::host::serve
