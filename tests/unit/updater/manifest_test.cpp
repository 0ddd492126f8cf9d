#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace orvik::updater {
namespace {

TEST(UpdateManifest, Parsing) {
    const std::string good =
        R"({"version":"1.2.0","notes":"Fixes","pub_date":"2026-01-01T00:00:00Z",)"
        R"("platforms":{"windows-x86_64":{"url":"https://cdn.example/OrvikCleaner_1.2.0_x64-setup.exe","signature":"c2ln"}}})";
    auto m = parse_manifest(good);
    ASSERT_TRUE(m.ok()) << m.error().text();
    EXPECT_EQ(m->version, "1.2.0");
    EXPECT_EQ(m->notes, "Fixes");
    EXPECT_EQ(m->pub_date, "2026-01-01T00:00:00Z");
    EXPECT_EQ(m->url, "https://cdn.example/OrvikCleaner_1.2.0_x64-setup.exe");
    EXPECT_EQ(m->signature, "c2ln");

    auto bare = parse_manifest(
        R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"HTTPS://h/p.msi","signature":"x"}}})");
    ASSERT_TRUE(bare.ok()) << bare.error().text();
    EXPECT_EQ(bare->notes, "");
    EXPECT_EQ(bare->pub_date, "");

    struct Case {
        const char* text;
        const char* why;
    } bad[] = {
        {"", "not JSON"},
        {"[1]", "not an object"},
        {R"({"platforms":{}})", "no valid version"},
        {R"({"version":"1.2","platforms":{}})", "no valid version"},
        {R"({"version":120,"platforms":{}})", "no valid version"},
        {R"({"version":"1.2.0"})", "lists no platforms"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"x"}}})", "no package for"},
        {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"http://h/p.exe","signature":"x"}}})",
         "not https"},
        {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://user:pw@h/p.exe","signature":"x"}}})",
         "not https"},
        {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https:///p.exe","signature":"x"}}})",
         "not https"},
        {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://h/p.exe","signature":""}}})",
         "no package signature"},
        {R"({"version":"1.2.0","notes":5,"platforms":{"windows-x86_64":{"url":"https://h/p.exe","signature":"x"}}})",
         "notes that are not text"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         "not JSON"},
    };
    for (const auto& c : bad) {
        auto parsed = parse_manifest(c.text);
        ASSERT_FALSE(parsed.ok()) << c.text;
        EXPECT_NE(parsed.error().text().find(c.why), std::string::npos) << parsed.error().text();
    }
}

}  // namespace
}  // namespace orvik::updater
