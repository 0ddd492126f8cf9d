/*
 * Supplies the rule set the program runs with and replaces the saved file on request. Reading
 * prefers the file in the data folder and falls back to the carried text whenever that file is
 * absent or fails the checks. Files and downloads pass the same acceptance test, which needs a
 * version line and at least half as many rules as the carried text has. The loaded store is built
 * once per process, so a download changes only what is read at a later start.
 */
#include "winapp2/store.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "util/files.h"
#include "winapp2/parser.h"

namespace orvik::winapp2 {
namespace {

constexpr std::string_view kVersionPrefix = "; Version:";

// Guards the count for both ways of setting it, seeding from carried_store or parsing on demand.
// Whichever comes first wins, and the other does nothing.
std::once_flag g_count_once;
uint64_t g_carried_count = 0;

void seed_carried_count(uint64_t count) {
    std::call_once(g_count_once, [&] { g_carried_count = count; });
}

// The first line that starts with exactly this prefix counts, wherever it stands: "; Version: 12"
// gives "12". With nothing after the prefix the result is an empty string, which still counts as a
// version.
std::optional<std::string> version_line(std::string_view text) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() >= kVersionPrefix.size() && line.substr(0, kVersionPrefix.size()) == kVersionPrefix)
            return std::string(trim_white_space(line.substr(kVersionPrefix.size())));
        pos = end + 1;
    }
    return std::nullopt;
}

// The acceptance test over rules already parsed from `text`.
Result<RuleStore> accept(std::string_view text, std::vector<Rule> rules) {
    auto version = version_line(text);
    if (!version) return Error::other(std::string(kInvalidRulesFile));
    // Guards against a cut-off or unrelated file. The division rounds down, so with 2001 carried
    // rules 1000 are enough.
    if (rules.size() < carried_rule_count() / 2) return Error::other(std::string(kInvalidRulesFile));
    return RuleStore{std::move(rules), std::move(*version)};
}

bool is_valid_utf8(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        char32_t value;
        if (c >= 0xC2 && c <= 0xDF) { length = 2; value = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { length = 3; value = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { length = 4; value = c & 0x07; }
        else return false;
        if (i + length > n) return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The lead byte ranges already exclude overlong two-byte forms; this refuses the longer
        // ones, surrogates and values above 0x10FFFF, which the bit patterns alone let through.
        if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

RuleStore carried_store() {
    std::string_view text = carried_rules_text();
    std::vector<Rule> rules = parse_winapp2(text);
    // Has to come before accept, which asks for this count and would otherwise parse the whole
    // carried text a second time.
    seed_carried_count(rules.size());
    auto store = accept(text, std::move(rules));
    // The count cannot be below half of itself, so only a carried text without a version line gets
    // here.
    if (!store.ok()) throw std::logic_error("bundled rules are valid");
    return std::move(store).value();
}

std::string rules_path(platform::Platform& platform) {
    return util::data_file(platform, util::DataFile::Rules);
}

}  // namespace

uint64_t carried_rule_count() {
    std::call_once(g_count_once, [] { g_carried_count = parse_winapp2(carried_rules_text()).size(); });
    return g_carried_count;
}

Result<RuleStore> parse_rules_file(std::string_view text) {
    // Looks for the version before parsing, so an unrelated text is refused without the cost of
    // reading it all as rules.
    if (!version_line(text)) return Error::other(std::string(kInvalidRulesFile));
    return accept(text, parse_winapp2(text));
}

RuleStore read_rule_store(platform::Platform& platform) {
    auto text = platform.fs.read_file(rules_path(platform));
    if (text.ok() && is_valid_utf8(*text)) {
        auto store = parse_rules_file(*text);
        if (store.ok()) return std::move(store).value();
    }
    return carried_store();
}

const RuleStore& load_rule_store(platform::Platform& platform) {
    static std::once_flag once;
    static std::optional<RuleStore> store;
    // Concurrent first callers wait for one load. If it throws, the flag stays unset and the next
    // call tries again.
    std::call_once(once, [&] { store.emplace(read_rule_store(platform)); });
    return *store;
}

std::string rules_url(platform::Platform& platform) {
    auto url = platform.env.get("ORVIK_RULES_URL");
    return (url && !url->empty()) ? *url : std::string(kDefaultRulesUrl);
}

Result<std::string> download_rules(platform::Platform& platform, std::string_view url) {
    std::string body;
    bool too_long = false;
    std::atomic<bool> stop{false};
    platform::HttpRequest request;
    request.url = std::string(url);
    request.timeout_ms = 120'000;
    // The request holds the address of this local, which stays alive until send has returned.
    request.cancel = &stop;
    // Like the manifest and the update package: TLS only, redirects included.
    request.https_only = true;
    request.on_data = [&](std::string_view chunk) {
        if (too_long) return;
        // Tested before appending, so body never exceeds the limit. Chunks that still arrive after
        // the stop are dropped.
        if (body.size() + chunk.size() > kMaxRulesDownload) {
            too_long = true;
            stop = true;
            return;
        }
        body.append(chunk);
    };
    // Each failure names its kind first ("unreachable: ...", "bad_file: ...", "save_failed: ..."),
    // so the page can say what went wrong and what to do.
    auto failed = [](std::string_view kind, const std::string& text) { return Error::other(std::string(kind) + ": " + text); };
    auto response = platform.http.send(request);
    // Comes before the response check, because a transfer stopped by us may return as an error and
    // would then be reported as "unreachable".
    if (too_long) return failed("bad_file", "the response is larger than 32 MiB");
    if (!response.ok()) return failed("unreachable", response.error().text());
    if (response->status < 200 || response->status > 299)
        return failed("bad_file", "HTTP status " + std::to_string(response->status));
    if (!is_valid_utf8(body)) return failed("bad_file", "stream did not contain valid UTF-8");

    // Only checked: the running store stays as it is until the next start.
    auto store = parse_rules_file(body);
    if (!store.ok()) return failed("bad_file", std::string(kInvalidRulesFile));

    // The received text itself is saved, not the parsed rules, and only after every check, so a
    // refused download leaves the earlier file in place.
    if (auto saved = util::write_atomic(platform.fs, rules_path(platform), body); !saved.ok())
        return failed("save_failed", saved.error().text());
    return store->version;
}

}  // namespace orvik::winapp2
