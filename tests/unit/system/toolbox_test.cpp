#include <gtest/gtest.h>

#include "support/test_machine.h"
#include "system/drives.h"
#include "system/toolbox.h"

namespace orvik::system {
namespace {

class SteppingSampler final : public platform::Sampler {
public:
    explicit SteppingSampler(std::vector<uint64_t> available) : m_available(std::move(available)) {}
    platform::CpuTimes cpu_times() override { return {}; }
    platform::MemoryStatus memory() override { return {32'000, m_available[std::min(m_reads++, m_available.size() - 1)]}; }
    std::vector<platform::NetworkCounters> network() override { return {}; }

private:
    std::vector<uint64_t> m_available;
    size_t m_reads = 0;
};

// A runner whose trim reports a fixed drop.
class TrimmingRunner final : public platform::ProcessRunner {
public:
    explicit TrimmingRunner(platform::WorkingSetTrim trim) : m_trim(trim) {}
    platform::RunOutput run_hidden(std::string_view, const std::vector<std::string>&) override { return {}; }
    bool spawn_detached(std::string_view, const std::vector<std::string>&) override { return false; }
    platform::WorkingSetTrim trim_working_sets() override { return m_trim; }

private:
    platform::WorkingSetTrim m_trim;
};

TEST(MemoryBoost, ReportsWhatTheTrimReleasedNotTheMachinesFreeMemory) {
    testing::TestMachine machine;
    machine.set_processes({"explorer.exe", "chrome.exe"});
    auto& p = machine.platform();
    // Free memory grows by 3000 bytes meanwhile, through other programs: that is not the boost's.
    SteppingSampler sampler({1000, 4000});
    TrimmingRunner trimming({2, 5000});
    struct Case {
        const char* name;
        platform::ProcessRunner& runner;
        uint64_t released;
    };
    const Case cases[] = {{"the simulated machine trims nothing", p.runner, 0}, {"a runner's drop", trimming, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Platform platform{p.env, p.fs, p.registry, c.runner, sampler, p.clock, p.volumes, p.shell, p.http, p.services};
        EXPECT_EQ(trim_working_sets(platform), c.released);
    }
    EXPECT_EQ(machine.state()["memory_boosts"], 1);
}

TEST(FlushDns, FollowsTheToolsStatus) {
    testing::TestMachine machine;
    EXPECT_TRUE(flush_dns_blocking(machine.platform()));
    EXPECT_EQ(machine.state()["dns_flushes"], 1);
    machine.fail_tool("ipconfig");
    EXPECT_FALSE(flush_dns_blocking(machine.platform()));
    ASSERT_EQ(machine.runs("ipconfig").size(), 2u);
    EXPECT_EQ(machine.runs("ipconfig")[0]["args"], Json::array({"/flushdns"}));
}

TEST(Drives, AVolumeIsOneRowWithItsFolderMountsAsItsOtherPaths) {
    testing::TestMachine machine;
    machine.set_config("drives", Json::parse(R"({
        "C:": {"path": "drives/C", "label": "Windows", "total": 500, "free": 100},
        "E:": {"path": "drives/E", "label": "Data", "fs": "NTFS", "total": 900, "free": 300,
               "mounts": ["C:\\Data", "D:\\Shares\\Data\\"]}
    })"));
    auto volumes = machine.platform().volumes.list();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[1].mount, "E:\\");
    EXPECT_EQ(volumes[1].mounts, (std::vector<std::string>{"E:\\", "C:\\Data\\", "D:\\Shares\\Data\\"}));

    auto drives = list_drives(machine.platform());
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].mount, "C:");
    EXPECT_TRUE(drives[0].system);
    EXPECT_TRUE(drives[0].paths.empty());
    EXPECT_EQ(drives[1].mount, "E:");
    EXPECT_FALSE(drives[1].system);
    EXPECT_EQ(drives[1].label, "Data");
    EXPECT_EQ(drives[1].total, 900u);
    EXPECT_EQ(drives[1].paths, (std::vector<std::string>{"C:\\Data", "D:\\Shares\\Data"}));
    EXPECT_EQ(serialize_drive(drives[1])["paths"], Json::array({"C:\\Data", "D:\\Shares\\Data"}));
}

}  // namespace
}  // namespace orvik::system
