// The Winapp2 rule set a process cleans with: the carried file, or a downloaded winapp2.ini
// in the data folder that passed the same acceptance test. Loaded once; a download takes
// effect at the next start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "util/result.h"
#include "winapp2/rule.h"

namespace orvik::winapp2 {

struct RuleStore {
    std::vector<Rule> rules;
    std::string version;  // from the "; Version:" line
};

inline constexpr std::string_view kInvalidRulesFile = "invalid rules file";
inline constexpr uint64_t kMaxRulesDownload = 32ull * 1024 * 1024;
inline constexpr std::string_view kDefaultRulesUrl =
    "https://raw.githubusercontent.com/MoscaDotTo/Winapp2/master/Non-CCleaner/Winapp2.ini";

// The rules file carried inside the program, byte for byte.
std::string_view carried_rules_text();
// Rules in the carried file; computed once.
uint64_t carried_rule_count();

// The acceptance test every rules text passes: a "; Version:" line and at least half the
// carried count of rules. Fails with "invalid rules file".
Result<RuleStore> parse_rules_file(std::string_view text);

// The process's store, loaded on the first call (callers meanwhile wait), then shared.
const RuleStore& load_rule_store(platform::Platform& platform);
// What load_rule_store loads, read afresh: winapp2.ini in the data folder when it is valid
// UTF-8 and passes the test, else the carried file.
RuleStore read_rule_store(platform::Platform& platform);

// Where updates come from: ORVIK_RULES_URL when set, else the public file.
std::string rules_url(platform::Platform& platform);
// Downloads, tests and saves winapp2.ini (through winapp2.ini.tmp); the running store is
// untouched. Returns the new version. A failure's text starts with its kind: "unreachable: "
// (no answer), "bad_file: " (an error status, too large, or not a rules file) or
// "save_failed: " (the data folder refused the file).
Result<std::string> download_rules(platform::Platform& platform, std::string_view url);

}  // namespace orvik::winapp2
