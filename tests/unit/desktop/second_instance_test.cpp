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
