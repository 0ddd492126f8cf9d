/*
 * Decides which rules concern programs present on this machine, and reads a browser name and a
 * kind of data out of rule texts. The two list functions run one predicate per rule on the worker
 * pool, then gather the hits in input order. The workers of one call share a memo, so a key or
 * file named by many rules is rarely probed twice. The returned pointers refer into the caller's
 * vector, which must outlive them and must not be reallocated meanwhile.
 */
#include "winapp2/detect.h"

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "util/text.h"
#include "winapp2/rule_paths.h"

namespace orvik::winapp2 {
namespace {

// Names match in any ASCII case. DET_WINSTORE holds without a lookup, and an unknown name counts
// as not detected.
bool special_detected(platform::Platform& platform, std::string_view value) {
    std::string upper = text::ascii_upper(value);
    std::string_view folder;
    if (upper == "DET_CHROME") folder = "%LocalAppData%\\Google\\Chrome\\User Data";
    else if (upper == "DET_FIREFOX") folder = "%AppData%\\Mozilla\\Firefox";
    else if (upper == "DET_OPERA") folder = "%AppData%\\Opera Software";
    else if (upper == "DET_THUNDERBIRD") folder = "%AppData%\\Thunderbird";
    else if (upper == "DET_WINSTORE") return true;
    else return false;
    return !expand_rule_path(platform, folder).empty();
}

// One detection pass over many rules: rules often name the same key or file, and each is
// looked up once per pass (never kept between passes, so a program installed since the last
// scan is seen at the next).
class ProbeMemo {
public:
    template <typename Probe>
    bool check(const std::string& text, Probe probe) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (auto found = m_known.find(text); found != m_known.end()) return found->second;
        }
        // The probe runs with the lock released, so a slow disk or registry lookup does not hold
        // up the other workers. Two of them may then probe the same text, and emplace keeps the
        // answer stored first.
        bool answer = probe();
        std::lock_guard<std::mutex> guard(m_lock);
        m_known.emplace(text, answer);
        return answer;
    }

private:
    std::mutex m_lock;
    std::unordered_map<std::string, bool> m_known;
};

bool detected_with(platform::Platform& platform, const Rule& rule, ProbeMemo* memo) {
    if (rule.detect.empty() && rule.detectfile.empty() && rule.specialdetect.empty()) return true;
    auto check = [&](char kind, const std::string& text, auto probe) {
        // The kind letter keeps equal texts of different sorts apart: "X" is stored as "rX" for a
        // registry key and as "fX" for a file.
        return memo ? memo->check(kind + text, probe) : probe();
    };
    for (const auto& key : rule.detect) {
        auto path = split_registry_path(key);
        // A key with an unknown root is no evidence either way, so the remaining entries still
        // decide.
        if (!path) continue;
        if (check('r', key, [&] {
                return platform.registry.key_exists(path->root, path->subkey, platform::RegView::Native64) ||
                       platform.registry.key_exists(path->root, path->subkey, platform::RegView::Wow64_32);
            }))
            return true;
    }
    for (const auto& file : rule.detectfile)
        if (check('f', file, [&] { return !expand_rule_path(platform, file).empty(); })) return true;
    for (const auto& special : rule.specialdetect)
        if (check('s', special, [&] { return special_detected(platform, special); })) return true;
    return false;
}

template <typename Keep>
std::vector<const Rule*> filter(bridge::Pools& pools, const std::vector<Rule>& rules, Keep keep) {
    // A bool array and not vector<bool>: workers write neighbouring elements at the same time, and
    // packed bits would make that a data race.
    auto kept = std::make_unique<bool[]>(rules.size());
    pools.parallel_for(rules.size(), [&](size_t i) { kept[i] = keep(rules[i]); });
    std::vector<const Rule*> out;
    for (size_t i = 0; i < rules.size(); ++i)
        if (kept[i]) out.push_back(&rules[i]);
    return out;
}

}  // namespace

bool is_detected(platform::Platform& platform, const Rule& rule) { return detected_with(platform, rule, nullptr); }

std::vector<const Rule*> detect_rules(platform::Platform& platform, bridge::Pools& pools, const std::vector<Rule>& rules) {
    ProbeMemo memo;
    return filter(pools, rules, [&](const Rule& rule) { return detected_with(platform, rule, &memo); });
}

std::vector<const Rule*> detect_browser_rules(platform::Platform& platform, bridge::Pools& pools,
                                              const std::vector<Rule>& rules) {
    ProbeMemo memo;
    return filter(pools, rules, [&](const Rule& rule) {
        return browser_name(rule).has_value() && detected_with(platform, rule, &memo);
    });
}

std::optional<std::string> browser_name(const Rule& rule) {
    if (!rule.section) return std::nullopt;
    std::string lowered = text::ascii_lower(*rule.section);
    size_t at = lowered.find(" web browser");
    if (at == std::string::npos) return std::nullopt;
    // Lowering ASCII letters keeps the byte length, so an offset found in the lowered copy also
    // fits the original: "Some Web Browser" is cut at 4 and gives "Some".
    return rule.section->substr(0, at);
}

std::string_view rule_kind(std::string_view rule_name) {
    struct Row {
        std::array<std::string_view, 6> keywords;
        std::string_view kind;
    };
    // The order of the rows decides when several keywords occur: "Session Cookies" is "cookies",
    // because that row comes before "session".
    static constexpr Row kRows[] = {
        {{"cache"}, "cache"},
        {{"history"}, "history"},
        {{"cookies"}, "cookies"},
        {{"session", "pinned tabs", "synced tabs"}, "session"},
        {{"autofill", "password", "username"}, "forms"},
        {{"web storage", "storage quota", "permissions", "progressive web apps"}, "site_data"},
        {{"telemetry", "privacy sandbox", "shopping", "threat", "drm", "sync data"}, "tracking"},
    };
    std::string lowered = text::unicode_lower(rule_name);
    // Unused places of the six-keyword array are empty views. They must be skipped, since an empty
    // keyword is found in any name and would end the search at the first row.
    for (const auto& row : kRows)
        for (std::string_view keyword : row.keywords)
            if (!keyword.empty() && lowered.find(keyword) != std::string::npos) return row.kind;
    return "other";
}

}  // namespace orvik::winapp2
