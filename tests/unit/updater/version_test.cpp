#include "updater/version.h"

#include <gtest/gtest.h>

namespace orvik::updater {
namespace {

TEST(SemVer, Parsing) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"1.1.1", true},          {"0.0.0", true},          {"1.2.0-beta+5", true},     {"1.0.0-alpha.1", true},
        {"1.0.0-0.3.7", true},    {"1.0.0+20130313144700", true}, {"1.0.0-x-y-z.--", true},
        {"1.1", false},           {"1.1.1.1", false},       {"01.1.1", false},          {"1.01.1", false},
        {"1.1.01", false},        {"1.1.1-01", false},      {"1.1.1-", false},          {"1.1.1+", false},
        {"1.1.1-a..b", false},    {"v1.1.1", false},        {"1.1.1 ", false},          {"", false},
        {"1.1.x", false},         {"1.1.1-ß", false},       {"18446744073709551616.0.0", false},
        {"18446744073709551615.0.0", true},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
    auto v = parse_semver("1.2.3-rc.1+build.7");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "build.7");
}

TEST(SemVer, Precedence) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"1.1.1", "1.1.1", 0},
        {"1.1.2", "1.1.1", 1},
        {"1.2.0", "1.1.9", 1},
        {"2.0.0", "1.99.99", 1},
        {"1.10.0", "1.9.0", 1},                   // numbers, not text
        {"1.2.0-beta", "1.2.0", -1},              // a pre-release ranks below its release
        {"1.2.0-beta", "1.1.1", 1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},     // fewer identifiers rank lower
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},    // numeric identifiers as numbers
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0+a", "1.0.0+b", 0},                // build ignored
        {"1.0.0-B", "1.0.0-a", -1},               // ASCII order
    };
    for (const auto& c : cases) {
        auto order = compare_versions(c.a, c.b);
        ASSERT_TRUE(order) << c.a << " " << c.b;
        EXPECT_EQ(*order, c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(*compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
    EXPECT_FALSE(compare_versions("1.2", "1.1.1"));
    EXPECT_FALSE(compare_versions("1.1.1", "latest"));
}

}  // namespace
}  // namespace orvik::updater
