// Reading the Winapp2 INI format: a pure function from text to rules that never fails and
// leaves out whatever it does not understand.
#pragma once

#include <string_view>
#include <vector>

#include "winapp2/rule.h"

namespace orvik::winapp2 {

std::vector<Rule> parse_winapp2(std::string_view text);

// Leading and trailing Unicode White_Space removed (not the byte-order mark). Rule texts and
// expanded rule paths are trimmed this way.
std::string_view trim_white_space(std::string_view text);

}  // namespace orvik::winapp2
