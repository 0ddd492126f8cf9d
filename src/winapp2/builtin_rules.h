// The program's own rule texts, in the Winapp2 format: the Windows privacy traces and the
// system junk. Their section names are the item ids the interface translates.
#pragma once

#include <string_view>
#include <vector>

#include "winapp2/rule.h"

namespace orvik::winapp2 {

extern const std::string_view kPrivacyRulesText;
extern const std::string_view kJunkRulesText;

// Parsed on first use, then shared.
const std::vector<Rule>& builtin_privacy_rules();
const std::vector<Rule>& builtin_junk_rules();

}  // namespace orvik::winapp2
