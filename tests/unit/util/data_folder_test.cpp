#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "support/test_machine.h"
#include "util/files.h"
#include "util/winpath.h"

namespace orvik::util {
namespace {

using testing::TestMachine;

// The start-up sweep takes the temporary files of the program's own writes and nothing else:
// a user's "notes.tmp" beside them stays, and where the data folder is a junction or a link
// (into Documents, or out of the machine) nothing at all goes, not even files of our names.
TEST(DataFolder, TheStartSweepRemovesOnlyTheProgramsOwnTemporaryFiles) {
    struct Case {
        const char* name;
        // Puts the data folder in place; returns where its files are kept, as a Windows path,
        // or "" for the host folder `outside`.
        std::function<std::string(TestMachine&, const std::string& data, const std::string& outside)> make;
        bool swept;
    };
    const Case cases[] = {
        {"a real folder", [](TestMachine& m, const std::string& data, const std::string&) { m.add_dir(data); return data; },
         true},
        {"a junction to Documents",
         [](TestMachine& m, const std::string& data, const std::string&) {
             m.add_junction(data, "C:\\Users\\me\\Documents");
             return std::string("C:\\Users\\me\\Documents");
         },
         false},
        {"a link out of the machine",
         [](TestMachine& m, const std::string& data, const std::string& outside) {
             m.add_symlink(data, outside);
             return std::string();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine m;
        platform::Platform& platform = m.platform();
        const std::string data = winpath::join(*platform.env.get("APPDATA"), "OrvikCleaner");
        const std::string outside = m.folder() + "/outside";
        std::filesystem::create_directories(outside);
        const std::string kept_in = c.make(m, data, outside);
        // Files written outside through the host are ten minutes old to the machine's clock.
        m.clock().set_unix_ms(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count() + 600'000);
        const int64_t old_ns = (m.clock().unix_ms() - 120'000) * 1'000'000;
        std::vector<std::string> ours;
        for (DataFile file : kDataFiles) ours.push_back(atomic_temporary(data_file_name(file)));
        const std::vector<std::string> users = {"notes.tmp", "settings.tmp", "install-id.tmp", "a.json.tmp"};
        auto put = [&](const std::string& name) {
            if (kept_in.empty())
                std::ofstream(outside + "/" + name) << "the user's";
            else
                m.add_file(winpath::join(kept_in, name), "the user's", {.modified_ns = old_ns});
        };
        auto there = [&](const std::string& name) {
            return kept_in.empty() ? std::filesystem::exists(outside + "/" + name) : m.exists(winpath::join(kept_in, name));
        };
        for (const auto& name : ours) put(name);
        for (const auto& name : users) put(name);
        if (!kept_in.empty()) m.add_dir(winpath::join(kept_in, "folder.tmp"));

        remove_unfinished_writes(platform);
        for (const auto& name : ours) EXPECT_EQ(there(name), !c.swept) << name;
        for (const auto& name : users) EXPECT_TRUE(there(name)) << name;
        if (!kept_in.empty()) {
            EXPECT_TRUE(m.exists(winpath::join(kept_in, "folder.tmp")));
        }
        // The link stays a link: the data folder is not made again behind it.
        EXPECT_EQ(platform.fs.stat(data)->is_link(), !c.swept);
    }
}

}  // namespace
}  // namespace orvik::util
