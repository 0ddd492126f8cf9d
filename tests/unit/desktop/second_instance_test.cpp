#include <gtest/gtest.h>

#include "app/second_instance.h"
#include "unit/app_support/memory_platform.h"
#include "unit/desktop/fake_window_host.h"

namespace orvik::app {
namespace {

TEST(SecondInstance, NamesFollowTheIdentifier) {
    InstanceNames names = instance_names("com.orvik.cleaner");
    EXPECT_EQ(names.window_class, "com.orvik.cleaner-sic");
    EXPECT_EQ(names.window, "com.orvik.cleaner-siw");
    EXPECT_EQ(names.mutex, "com.orvik.cleaner-sim");
}

TEST(SecondInstance, HandOverRoundTrips) {
    const HandOver rows[] = {
        {{}, ""},
        {{"C:\\Program Files\\Orvik\\OrvikCleaner.exe"}, "C:\\Users\\me"},
        {{"x.exe", "--autostart", "--restore-windows-update", "\"quoted\" \\ arg"}, "D:\\"},
        {{"x.exe", "ئورۋىك", "Çıkış", ""}, "C:\\Users\\Ümit"},
        {{"x.exe"}, "C:\\", "2.4.0-beta.1+7"},
    };
    for (const HandOver& row : rows) {
        std::string text = encode_hand_over(row);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        auto back = decode_hand_over(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, row);
    }
}

TEST(SecondInstance, DecodeRejectsWhatIsNoHandOver) {
    for (const char* text : {"", "not json", "[1,2]", "{\"args\":\"x\"}", "{\"args\":[1]}", "{\"args\":[\"a\"],"})
        EXPECT_FALSE(decode_hand_over(text)) << text;
    // A trailing line break (the socket form) and unknown keys are fine.
    auto loose = decode_hand_over("{\"args\":[\"a\"],\"later\":1}\n");
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->args, std::vector<std::string>{"a"});
}

TEST(SecondInstance, VersionsReadEachOthersHandOvers) {
    // Keys a reader does not know are skipped: an older version reads a newer launch by args and cwd.
    auto newer = decode_hand_over("{\"args\":[\"x.exe\"],\"cwd\":\"C:\\\\\",\"version\":\"2.0.0\",\"later\":[1]}");
    ASSERT_TRUE(newer);
    EXPECT_EQ(*newer, (HandOver{{"x.exe"}, "C:\\", "2.0.0"}));
    // An older launch's message has no version; one that is no text is none.
    auto older = decode_hand_over("{\"args\":[\"x.exe\"],\"cwd\":\"C:\\\\\"}");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->version, "");
    auto odd = decode_hand_over("{\"args\":[],\"version\":2}");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->version, "");
    EXPECT_EQ(encode_hand_over(HandOver{{"x.exe"}, "C:\\"}).find("version"), std::string::npos);
}

TEST(SecondInstance, OnlyTheSignInCopyGivesWayAndOnlyToANewerVersion) {
    struct Row {
        const char* launch;
        const char* running;
        bool sign_in_copy;
        bool gives_way;
    };
    const Row rows[] = {
        {"2.1.0", "2.0.9", true, true},
        {"2.0.0", "2.0.0-rc.2", true, true},
        {"10.0.0", "9.9.9", true, true},
        {"2.0.0", "2.0.0", true, false},
        {"2.0.0+build.5", "2.0.0", true, false},  // the same version
        {"1.9.0", "2.0.0", true, false},
        {"", "2.0.0", true, false},  // a launch of a version that does not send it
        {"not a version", "2.0.0", true, false},
        {"3.0.0", "dev", true, false},
        {"3.0.0", "2.0.0", false, false},  // started from elsewhere: it comes forward
    };
    for (const Row& row : rows)
        EXPECT_EQ(gives_way_to(HandOver{{"x.exe"}, "", row.launch}, row.running, row.sign_in_copy), row.gives_way)
            << row.launch << " to " << row.running << (row.sign_in_copy ? " (copy)" : "");
}

TEST(SecondInstance, BringsTheMainWindowForwardAndIgnoresTheArguments) {
    testing::MemoryPlatform m;
    testing::FakeWindowHost host;
    AppState state;
    bridge::Pools pools;
    App app{m.platform, host, state, pools};
    on_second_instance(app, HandOver{{"x.exe", "--autostart", "--restore-windows-update"}, "C:\\"});
    EXPECT_EQ(host.take(), (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
    // Without a main window there is nothing to bring forward.
    host.windows.clear();
    on_second_instance(app, HandOver{});
    EXPECT_TRUE(host.take().empty());
}

}  // namespace
}  // namespace orvik::app
