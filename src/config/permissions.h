// What the interface's pages may ask of the host beyond the program's own commands: one
// allow-list of framework calls by window label, and the URLs the opener may open.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace orvik::config {

struct Capability {
    std::vector<std::string> windows;          // exact labels
    std::vector<std::string> framework_calls;  // "plugin:<kind>|<call>"
    std::vector<std::string> opener_scope;     // patterns; '*' stands for any rest
};

// The program's one permission set: both windows, the same calls.
Capability app_capability();

// Whether `call` names a framework call ("plugin:" prefix) rather than a program command.
bool is_framework_call(std::string_view call);

// The opener may open `url`: it matches one of the scope's patterns.
bool url_in_opener_scope(const Capability& capability, std::string_view url);

// Checks one framework call of a page in window `label`: the label must be granted, the call
// listed, and an opened URL inside the scope. The error text is the refusal the page receives.
Status check_framework_call(const Capability& capability, std::string_view label, std::string_view call,
                            const Json& args);

}  // namespace orvik::config
