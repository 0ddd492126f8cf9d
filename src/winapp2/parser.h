// Reading the Winapp2 INI format: a pure function from text to rules that never fails and
// leaves out whatever it does not understand.
#pragma once

#include <string_view>
#include <vector>

#include "util/text.h"
#include "winapp2/rule.h"

namespace orvik::winapp2 {

std::vector<Rule> parse_winapp2(std::string_view text);

// Rule texts and expanded rule paths are trimmed of Unicode White_Space.
using text::trim_white_space;

}  // namespace orvik::winapp2
