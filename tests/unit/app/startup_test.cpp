#include "app/startup.h"

#include <gtest/gtest.h>

#include "unit/app_support/memory_platform.h"
#include "winupdate/winupdate.h"

namespace orvik::app {
namespace {

using platform::RegValue;

TEST(Startup, SwitchesMatchWholeArgumentsExactly) {
    struct Case {
        std::vector<std::string> args;
        bool restore;
    };
    const Case cases[] = {
        {{"orvik-cleaner", "--restore-windows-update"}, true},
        {{"orvik-cleaner", "--autostart", "--restore-windows-update"}, true},
        {{"--restore-windows-update"}, true},  // the program path counts too
        {{"orvik-cleaner", "--Restore-Windows-Update"}, false},
        {{"orvik-cleaner", "--restore-windows-update=1"}, false},
        {{"orvik-cleaner", " --restore-windows-update"}, false},
        {{"orvik-cleaner"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(has_switch(c.args, kRestoreSwitch), c.restore);
    }
}

TEST(Startup, RestoreModeExitStatus) {
    const std::string policy(winupdate::kPolicyKey);
    const std::string wuauserv = "SYSTEM\\CurrentControlSet\\Services\\wuauserv";
    {
        SCOPED_TRACE("not blocked, service disabled by hand: nothing changes");
        testing::MemoryPlatform m;
        m.registry.set(wuauserv, RegValue::dword_value("Start", 4));
        EXPECT_EQ(restore_windows_update(m.platform), 0);
        EXPECT_TRUE(m.runner.calls.empty());
        EXPECT_EQ(*m.registry.get(wuauserv, "Start")->dword(), 4u);
    }
    {
        SCOPED_TRACE("blocked: restored");
        testing::MemoryPlatform m;
        m.registry.set(policy, RegValue::string("WUServer", "http://127.0.0.1:65535"));
        m.registry.set(wuauserv, RegValue::dword_value("Start", 4));
        EXPECT_EQ(restore_windows_update(m.platform), 0);
        EXPECT_FALSE(m.registry.get(policy, "WUServer"));
    }
    {
        SCOPED_TRACE("blocked, the policy cannot be written: status 1");
        testing::MemoryPlatform m;
        m.registry.set(policy, RegValue::string("WUServer", "http://127.0.0.1:65535"));
        m.registry.fail_writes = true;
        EXPECT_EQ(restore_windows_update(m.platform), 1);
    }
}

TEST(Startup, AppStateTakesTheFirstReadings) {
    testing::MemoryPlatform m;
    AppState state;
    settings::Settings settings;
    settings.language = "tr";
    init_app_state(state, m.platform, settings);
    EXPECT_EQ(settings_snapshot(state), settings);
    EXPECT_EQ(state.live.value.cpu_reading.total, 100u);
    EXPECT_EQ(state.live.value.networks.size(), 1u);
    EXPECT_EQ(state.live.value.sampled_at, m.clock.monotonic());
    EXPECT_FALSE(state.live.value.sample);
}

TEST(Startup, ConfigurationIsBuiltOnItsOwnThread) {
    auto built = build_configuration_on_thread();
    EXPECT_TRUE(built.ok());
}

TEST(Startup, HostChoice) {
    using Built = std::vector<std::string_view>;
    EXPECT_EQ(choose_host(std::nullopt, true, Built{"gtk", "serve"}), "gtk");
    EXPECT_EQ(choose_host(std::nullopt, false, Built{"gtk", "serve"}), "serve");
    EXPECT_EQ(choose_host(std::nullopt, true, Built{"serve"}), "serve");
    EXPECT_EQ(choose_host(std::string(""), true, Built{"gtk", "serve"}), "gtk");
    EXPECT_EQ(choose_host(std::string("serve"), true, Built{"gtk", "serve"}), "serve");
    EXPECT_EQ(choose_host(std::string("gtk"), false, Built{"gtk", "serve"}), "gtk");
    EXPECT_EQ(choose_host(std::string("gtk"), true, Built{"serve"}), "");
    EXPECT_EQ(choose_host(std::string("web"), true, Built{"serve"}), "");
    // Windows: the desktop host without a display variable; ORVIK_HOST still chooses.
    EXPECT_EQ(choose_host(std::nullopt, false, Built{"webview2", "serve"}), "webview2");
    EXPECT_EQ(choose_host(std::string("serve"), false, Built{"webview2", "serve"}), "serve");
}

}  // namespace
}  // namespace orvik::app
