// Which rules apply on this machine, and which browser and kind of data a rule is about.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/tasks.h"
#include "platform/platform.h"
#include "winapp2/rule.h"

namespace orvik::winapp2 {

// The rule's program is present: a Detect key opens (either registry view), a DetectFile
// expands to something, or a SpecialDetect says so. A rule without any of them is detected.
bool is_detected(platform::Platform& platform, const Rule& rule);

// The detected rules, in the order given, tested on the data-parallel pool.
std::vector<const Rule*> detect_rules(platform::Platform& platform, bridge::Pools& pools, const std::vector<Rule>& rules);
// The detected rules that have a browser name.
std::vector<const Rule*> detect_browser_rules(platform::Platform& platform, bridge::Pools& pools,
                                              const std::vector<Rule>& rules);

// The text before " web browser" (any case) in the rule's section; none without it.
std::optional<std::string> browser_name(const Rule& rule);
// "cache", "history", "cookies", "session", "forms", "site_data", "tracking" or "other".
std::string_view rule_kind(std::string_view rule_name);

}  // namespace orvik::winapp2
