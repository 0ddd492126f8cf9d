// The generated sample machine loads and answers as the program expects.
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "platform/posix/services_posix.h"
#include "settings/settings.h"
#include "support/fakes.h"

namespace orvik::testing {
namespace {

using platform::RegRoot;
using platform::RegView;

TEST(SampleMachine, GeneratesALoadableMachine) {
    std::string folder = ::testing::TempDir() + "orvik-sample-XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    std::string command = std::string("python3 ") + ORVIK_SOURCE_DIR + "/tools/make-sample-machine " + folder;
    ASSERT_EQ(std::system(command.c_str()), 0);
    {
        auto machine = platform::posix::Machine::open(folder);
        ASSERT_TRUE(machine.ok()) << machine.error().text();
        FakeClock clock;
        platform::posix::MachineServices services(std::move(*machine), clock);
        auto& p = services.platform();
        EXPECT_EQ(p.env.get("localappdata").value_or(""), "C:\\Users\\me\\AppData\\Local");
        EXPECT_EQ(p.env.temp_dir(), "C:\\Users\\me\\AppData\\Local\\Temp");
        EXPECT_TRUE(platform::is_directory(p.fs, "C:\\Users\\me\\AppData\\Local\\Google\\Chrome\\User Data\\Default"));
        EXPECT_TRUE(platform::is_directory(p.fs, "C:\\Users\\me\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles"));
        auto bin = p.shell.recycle_bin_info();
        ASSERT_TRUE(bin.ok());
        EXPECT_EQ(bin->items, 4u);
        EXPECT_FALSE(p.shell.has_recycle_bin("E:\\Music\\Track 07.mp3"));
        // C:, D:, E:, F: once, with its folder mount among its paths.
        auto volumes = p.volumes.list();
        ASSERT_EQ(volumes.size(), 4u);
        EXPECT_EQ(volumes.back().mount, "F:\\");
        EXPECT_EQ(volumes.back().mounts, (std::vector<std::string>{"F:\\", "C:\\Mounts\\Backup\\"}));
        auto run = p.registry.values(RegRoot::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                     RegView::Wow64_32);
        ASSERT_TRUE(run.ok());
        EXPECT_EQ(run->size(), 3u);
        auto services_list = p.services.list();
        ASSERT_TRUE(services_list.ok());
        EXPECT_GE(services_list->size(), 19u);
        auto boot = p.runner.run_hidden("wevtutil", {"qe", "Microsoft-Windows-Diagnostics-Performance/Operational",
                                                     "/q:*[System[(EventID=100)]]", "/c:1", "/rd:true", "/f:xml"});
        EXPECT_NE(boot.out.find("Name='BootTime'>18734"), std::string::npos);
        // An installed program: the installer's language value makes it start in English.
        EXPECT_EQ(settings::default_language(p.registry, p.env), "en");
        // Each drive has a size of its own, not the host disk's.
        EXPECT_NE(volumes[0].total, volumes[1].total);
        EXPECT_NE(volumes[1].total, volumes[2].total);
        EXPECT_NE(volumes[2].total, volumes[3].total);
        for (const auto& v : volumes) EXPECT_LT(v.free, v.total) << v.mount;
        // Some duplicates are above the Duplicate Finder's default minimum of 1 MB.
        auto clip = p.fs.stat("D:\\Backup\\Videos\\Birthday 2024.mp4");
        ASSERT_TRUE(clip.ok());
        EXPECT_GT(clip->size, uint64_t{1} << 20);
        auto big = p.fs.stat("C:\\Users\\me\\Downloads\\ISO\\ubuntu-24.04-desktop-amd64.iso");
        ASSERT_TRUE(big.ok());
        EXPECT_EQ(big->size, uint64_t{6} << 30);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace orvik::testing
