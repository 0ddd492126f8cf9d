// The acceptance test every rules text passes, and the classification of browser rules.
#include <gtest/gtest.h>

#include "winapp2/detect.h"
#include "winapp2/parser.h"
#include "winapp2/store.h"

namespace orvik::winapp2 {
namespace {

std::string sections(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += "[Rule " + std::to_string(i) + "]\r\nFileKey1=%Temp%|*.x\r\n";
    return text;
}

TEST(Winapp2Acceptance, VersionLineAndRuleCount) {
    const size_t half = carried_rule_count() / 2;
    ASSERT_EQ(half, 2033u);
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
        const char* version;
    };
    const Case cases[] = {
        {"exactly half the carried count", "; Version: 999999\r\n" + sections(half), true, "999999"},
        {"one rule short", "; Version: 999999\r\n" + sections(half - 1), false, ""},
        {"no version line", "; Versions\r\n" + sections(half), false, ""},
        {"leading spaces", "  ; Version: 1\r\n" + sections(half), false, ""},
        {"other letter case", "; version: 1\r\n" + sections(half), false, ""},
        {"after other comments", "; hello\n;\n; Version: 42 \n" + sections(half), true, "42"},
        {"only the first line counts", "; Version: 1\n; Version: 2\n" + sections(half), true, "1"},
        {"byte-order mark hides the first line", "\xEF\xBB\xBF; Version: 1\r\n" + sections(half), false, ""},
        {"byte-order mark and another version line", "\xEF\xBB\xBF; x\r\n; Version: 7\r\n" + sections(half), true, "7"},
        {"empty version", "; Version:\r\n" + sections(half), true, ""},
        {"version line anywhere", sections(half) + "; Version: 9\n", true, "9"},
        {"an HTML page", "<!DOCTYPE html><html><body>; Version: 1</body></html>", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = parse_rules_file(c.text);
        ASSERT_EQ(store.ok(), c.accepted);
        if (store.ok()) {
            EXPECT_EQ(store->version, c.version);
        } else {
            EXPECT_EQ(store.error().text(), "invalid rules file");
        }
    }
}

TEST(Winapp2Classification, BrowserNames) {
    struct Case {
        std::optional<std::string> section;
        std::optional<std::string> browser;
    };
    const Case cases[] = {
        {"Google Chrome Web Browser", "Google Chrome"},
        {"Mozilla Firefox WEB BROWSER", "Mozilla Firefox"},
        {"Web Browser", std::nullopt},  // no space before the phrase
        {" web browser", ""},
        {"Opera web browsers", "Opera"},
        {"Games", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section.value_or("(none)"));
        Rule rule;
        rule.name = "Chrome Cache";
        rule.section = c.section;
        EXPECT_EQ(browser_name(rule), c.browser);
    }
}

TEST(Winapp2Classification, KindsOfTheCarriedChromeRules) {
    const std::pair<const char*, const char*> cases[] = {
        {"Caches", "cache"},
        {"Download History", "history"},
        {"Web Browsing History", "history"},
        {"Extension Cookies", "cookies"},
        {"Web Browsing Cookies", "cookies"},
        {"Pinned Tabs", "session"},
        {"Web Browsing Session", "session"},
        {"Autofill Data & Search Engine Preferences", "forms"},
        {"Saved Usernames & Passwords", "forms"},
        {"Web Storage", "site_data"},
        {"Storage Quota Manager", "site_data"},
        {"Progressive Web Apps", "site_data"},
        {"DRM Data", "tracking"},
        {"Privacy Sandbox", "tracking"},
        {"Security & Threat Detection", "tracking"},
        {"Shopping Insights", "tracking"},
        {"Sync Data", "tracking"},
        {"Telemetry", "tracking"},
        {"Autoplay Preferences", "other"},
        {"Bookmark Backups", "other"},
        {"Bookmark Favicons", "other"},
        {"Default App Handlers", "other"},
        {"History Cache", "cache"},
        {"CACHE", "cache"},
    };
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(rule_kind(name), kind);
    }

    // The carried set names them in its Google Chrome rules.
    auto rules = parse_winapp2(carried_rules_text());
    size_t chrome = 0;
    for (const auto& rule : rules)
        if (browser_name(rule) == "Google Chrome") ++chrome;
    EXPECT_GT(chrome, 20u);
}

}  // namespace
}  // namespace orvik::winapp2
