#include <gtest/gtest.h>

#include "support/test_machine.h"
#include "system/sys_info.h"

namespace orvik::system {
namespace {

using platform::RegRoot;
using platform::RegValue;

TEST(WindowsEdition, NameRuleAtTheWindows11Boundary) {
    struct Case {
        const char* build;
        const char* display;
        const char* os;
    } cases[] = {
        {"22000", "21H2", "Windows 11 Pro 21H2"},
        {"21999", "21H2", "Windows 10 Pro 21H2"},
        {"+22000", "", "Windows 11 Pro"},
        {"22000 ", "", "Windows 10 Pro"},
        {"-22000", "", "Windows 10 Pro"},
        {"4294967296", "", "Windows 10 Pro"},
        {"4294967295", "", "Windows 11 Pro"},
        {"", "", "Windows 10 Pro"},
    };
    for (const auto& c : cases) EXPECT_EQ(windows_edition("Windows 10 Pro", c.build, c.display), c.os) << c.build;
    EXPECT_EQ(windows_edition("Windows 10 Windows 10", "26100", ""), "Windows 11 Windows 11");
}

TEST(GpuNames, FiltersAndJoinsAdjacentRepeatsOnce) {
    EXPECT_EQ(join_gpu_names({"Intel UHD Graphics", "NVIDIA GeForce RTX 3060"}), "Intel UHD Graphics / NVIDIA GeForce RTX 3060");
    EXPECT_EQ(join_gpu_names({"Microsoft Basic Display Adapter"}), "");
    EXPECT_EQ(join_gpu_names({"A", "A", "Microsoft Remote Display Adapter", "B", "A"}), "A / B / A");
    EXPECT_EQ(join_gpu_names({"A", "Microsoft Basic Display Adapter", "A"}), "A");
}

TEST(BootSeconds, ReadsTheBootTimeOfTheEvent) {
    EXPECT_EQ(boot_seconds_from_event("<Data Name='BootTime'>12345</Data>"), 12.345);
    EXPECT_EQ(boot_seconds_from_event("<Data Name=\"BootTime\">8000</Data>"), 8.0);
    EXPECT_EQ(boot_seconds_from_event("<Data Name='BootTime'>0</Data>"), std::nullopt);
    EXPECT_EQ(boot_seconds_from_event("<Data Name='BootTime'></Data>"), std::nullopt);
    EXPECT_EQ(boot_seconds_from_event("<Data Name='MainPathBootTime'>"), std::nullopt);
    EXPECT_EQ(boot_seconds_from_event(""), std::nullopt);
}

constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kDisplayKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
constexpr const char* kBootLog = "Microsoft-Windows-Diagnostics-Performance/Operational";

TEST(SysInfo, ReadsTheSimulatedMachine) {
    testing::TestMachine machine;
    machine.set_reg(RegRoot::LocalMachine, kVersionKey, RegValue::string("ProductName", "Windows 10 Pro"));
    machine.set_reg(RegRoot::LocalMachine, kVersionKey, RegValue::string("CurrentBuildNumber", "22631"));
    machine.set_reg(RegRoot::LocalMachine, kVersionKey, RegValue::string("DisplayVersion", "23H2"));
    machine.set_reg(RegRoot::LocalMachine, kVersionKey, RegValue::dword_value("UBR", 4317));
    machine.set_reg(RegRoot::LocalMachine, std::string(kDisplayKey) + "\\0000",
                    RegValue::string("DriverDesc", "Intel(R) UHD Graphics 630"));
    machine.set_reg(RegRoot::LocalMachine, std::string(kDisplayKey) + "\\0001",
                    RegValue::string("DriverDesc", "NVIDIA GeForce RTX 3060"));
    machine.add_reg_key(RegRoot::LocalMachine, std::string(kDisplayKey) + "\\Properties");
    machine.set_env("USERNAME", "Aziz");
    machine.add_event(kBootLog, "<Event><System><EventID>100</EventID></System><Data Name='BootTime'>30000</Data></Event>");
    machine.add_event(kBootLog, "<Event><System><EventID>101</EventID></System><Data Name='BootTime'>1</Data></Event>");
    machine.add_event(kBootLog, "<Event><System><EventID>100</EventID></System><Data Name='BootTime'>21500</Data></Event>");

    Json info = serialize_sys_info(collect_sys_info(machine.platform()));
    EXPECT_EQ(info["os"], "Windows 11 Pro 23H2");
    EXPECT_EQ(info["osBuild"], "22631.4317");
    EXPECT_EQ(info["gpu"], "Intel(R) UHD Graphics 630 / NVIDIA GeForce RTX 3060");
    EXPECT_EQ(info["user"], "Aziz");
    EXPECT_EQ(info["bootSeconds"], 21.5);  // the newest boot event
    EXPECT_GT(info["ram"].get<uint64_t>(), 0u);
    EXPECT_GT(info["cores"].get<uint64_t>(), 0u);
    std::vector<std::string> keys;
    for (auto& [key, _] : info.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"computer", "user", "os", "osBuild", "cpu", "cores", "gpu", "ram", "uptime",
                                              "bootSeconds", "drives"}));
    EXPECT_TRUE(info["drives"].is_array());
}

TEST(SysInfo, FallbacksWhenNothingCanBeRead) {
    testing::TestMachine machine;
    (void)machine.platform().registry.delete_tree(RegRoot::LocalMachine, kVersionKey, platform::RegView::Native64);
    machine.unset_env("USERNAME");
    machine.fail_tool("wevtutil");
    Json info = serialize_sys_info(collect_sys_info(machine.platform()));
    EXPECT_EQ(info["os"], "Windows");
    EXPECT_EQ(info["osBuild"], "");
    EXPECT_EQ(info["user"], "");
    EXPECT_EQ(info["gpu"], "");
    EXPECT_TRUE(info["bootSeconds"].is_null());
}

TEST(SysInfo, BigEndianUbrAndMissingBuild) {
    testing::TestMachine machine;
    machine.set_reg(RegRoot::LocalMachine, kVersionKey, RegValue::string("ProductName", "Windows 10 Home"));
    (void)machine.platform().registry.delete_value(RegRoot::LocalMachine, kVersionKey, "CurrentBuildNumber",
                                                   platform::RegView::Native64);
    (void)machine.platform().registry.delete_value(RegRoot::LocalMachine, kVersionKey, "DisplayVersion",
                                                   platform::RegView::Native64);
    RegValue ubr;
    ubr.name = "UBR";
    ubr.type = platform::RegType::DwordBigEndian;
    ubr.data = std::string("\x00\x00\x01\x02", 4);
    machine.set_reg(RegRoot::LocalMachine, kVersionKey, ubr);
    Json info = serialize_sys_info(collect_sys_info(machine.platform()));
    EXPECT_EQ(info["os"], "Windows 10 Home");
    EXPECT_EQ(info["osBuild"], ".258");
}

}  // namespace
}  // namespace orvik::system

namespace orvik::system {
namespace {

// The machine's tools, except that the event-log tool runs into its time limit.
class TimedOutEventLog final : public platform::ProcessRunner {
public:
    explicit TimedOutEventLog(platform::ProcessRunner& inner) : m_inner(inner) {}
    platform::RunOutput run_hidden(std::string_view program, const std::vector<std::string>& args) override {
        return m_inner.run_hidden(program, args);
    }
    bool spawn_detached(std::string_view program, const std::vector<std::string>& args) override {
        return m_inner.spawn_detached(program, args);
    }
    platform::RunOutput run_hidden_for(std::string_view program, const std::vector<std::string>&,
                                       std::chrono::milliseconds limit) override {
        limits.push_back({std::string(program), limit});
        return {false, "<Data Name='BootTime'>9000</Data>"};  // ended part-way: not to be read
    }
    std::vector<std::pair<std::string, std::chrono::milliseconds>> limits;

private:
    platform::ProcessRunner& m_inner;
};

TEST(SysInfo, TheEventLogToolRunsWithATenSecondLimit) {
    testing::TestMachine machine;
    auto& p = machine.platform();
    TimedOutEventLog runner(p.runner);
    platform::Platform platform{p.env, p.fs, p.registry, runner, p.sampler, p.clock, p.volumes, p.shell, p.http, p.services};
    Json info = serialize_sys_info(collect_sys_info(platform));
    EXPECT_TRUE(info["bootSeconds"].is_null());
    ASSERT_EQ(runner.limits.size(), 1u);
    EXPECT_EQ(runner.limits[0].first, "wevtutil");
    EXPECT_EQ(runner.limits[0].second, std::chrono::seconds(10));
}

}  // namespace
}  // namespace orvik::system
