// Damaged files of the simulated machine: state.json is never written over, machine.json is
// refused with its own message and the program ends with a defined status.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/startup.h"
#include "support/test_machine.h"

namespace orvik::testing {
namespace {

namespace fs = std::filesystem;
using platform::posix::Machine;

// A file that cannot be opened gives an empty string, the same as an empty file, so callers must
// check separately that the file exists.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

void spill(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the caller's next step reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<fs::path> damaged_copies(const std::string& folder) {
    std::vector<fs::path> found;
    // The iterator gives entries in no fixed order, so an index into the result is only meaningful
    // when there is a single match.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("state.json.damaged-", 0) == 0) found.push_back(entry.path());
    return found;
}

TEST(MachineFiles, ADamagedStateFileIsKeptAsideNotOverwritten) {
    // Three kinds of damage: JSON cut off in the middle, valid JSON that is a list instead of an
    // object, and a file with no bytes at all.
    for (const std::string& damaged : {std::string("{\"failing_tools\": [\"sc stop\"], "), std::string("[1, 2]"),
                                      std::string()}) {
        SCOPED_TRACE(damaged);
        TestMachine m;
        spill(m.machine().state_file(), damaged);
        // The first emulated tool run changes the state.
        EXPECT_TRUE(m.platform().runner.run_hidden("ipconfig", {"/flushdns"}).ok);
        auto aside = damaged_copies(m.folder());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(slurp(aside[0]), damaged);
        // The count starts again from nothing, so the first flush gives 1. The 2 after the next
        // run shows that the new file was read back and not replaced by another fresh state.
        EXPECT_EQ(m.state()["dns_flushes"], 1);
        // A good file is changed in place, nothing more is put aside.
        EXPECT_TRUE(m.platform().runner.run_hidden("ipconfig", {"/flushdns"}).ok);
        EXPECT_EQ(m.state()["dns_flushes"], 2);
        EXPECT_EQ(damaged_copies(m.folder()).size(), 1u);
    }
}

// Reads of the simulated machine's state (a task query at every settings read, a services
// list, the tools' own lookups) never rewrite state.json, and a change made from outside is
// seen at the next read.
TEST(MachineFiles, ReadsLeaveTheStateFileAsItIs) {
    TestMachine m;
    m.add_service("Spooler", 2, 0, true);
    m.add_service("Themes", 2, 0, false);
    ASSERT_TRUE(m.platform().runner.register_task("Orvik Cleaner", "<Task>one</Task>").ok());
    // A rewrite with the same bytes must show too: replacing the file by a rename gives another
    // inode, and writing it in place moves the modification time.
    auto written = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(m.machine().state_file().c_str(), &st), 0);
        return std::make_tuple(st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size);
    };
    // No value means that the service is not in the list, which keeps a missing service apart from
    // a stopped one. A failed listing is reported and then treated as an empty one.
    auto running = [&](std::string_view name) -> std::optional<bool> {
        auto services = m.platform().services.list();
        EXPECT_TRUE(services.ok());
        for (const auto& service : services.ok() ? *services : std::vector<platform::ServiceStatus>())
            if (service.name == name) return service.running;
        return std::nullopt;
    };
    // Taken after the services and the task are set up, because those steps may write the file
    // themselves.
    auto before = written();
    auto& runner = m.platform().runner;
    for (int i = 0; i < 3; ++i) {
        auto query = runner.run_hidden("schtasks", {"/Query", "/TN", "Orvik Cleaner", "/XML"});
        EXPECT_TRUE(query.ok);
        EXPECT_EQ(query.out, "<Task>one</Task>");
        EXPECT_TRUE(runner.run_hidden("sc", {"query", "Spooler"}).ok);
        EXPECT_EQ(running("Spooler"), std::optional<bool>(true));
        EXPECT_EQ(running("Themes"), std::optional<bool>(false));
    }
    EXPECT_EQ(written(), before);
    EXPECT_EQ(m.runs("schtasks").size(), 3u);  // still logged, in memory

    // The key is in lower case while the list still names the service Spooler, so the state must
    // be matched regardless of case. The empty task list makes the query fail that succeeded
    // before.
    spill(m.machine().state_file(), R"({"services": {"spooler": {"running": false}}, "tasks": {}})");
    EXPECT_FALSE(runner.run_hidden("schtasks", {"/Query", "/TN", "Orvik Cleaner", "/XML"}).ok);
    EXPECT_EQ(running("Spooler"), std::optional<bool>(false));
}

struct DamagedConfig {
    const char* name;
    std::string text;
    const char* message;
};

// The first row does not parse; the others are valid JSON with a value of the wrong type. The
// message is a part to be found in the error, not the whole text. The program test below picks
// rows 0 and 2 by index, so new rows belong at the end.
const DamagedConfig kDamagedConfigs[] = {
    {"not JSON", "{\"drives\": ", "machine.json: "},
    {"not an object", "[]", "machine.json: not an object"},
    {"a drive path that is a number", R"({"drives": {"C:": {"path": 5}}})", "machine.json: drive \"C:\" \"path\" must be a text"},
    {"removable as text", R"({"drives": {"C:": {"removable": "no"}}})", "\"removable\" must be true or false"},
    {"a drive that is a list", R"({"drives": {"C:": []}})", "machine.json: drive \"C:\" must be an object"},
    {"a user SID that is a number", R"({"user_sid": 7})", "machine.json: \"user_sid\" must be a text"},
    {"environment as a list", R"({"env": []})", "machine.json: \"env\" must be an object"},
};

TEST(MachineFiles, ADamagedMachineFileIsRefusedByName) {
    for (const auto& row : kDamagedConfigs) {
        SCOPED_TRACE(row.name);
        TestMachine m;
        spill(m.folder() + "/machine.json", row.text);
        auto opened = Machine::open(m.folder());
        ASSERT_FALSE(opened.ok());
        EXPECT_NE(opened.error().text().find(row.message), std::string::npos) << opened.error().text();
    }
}

#ifdef ORVIK_CLEANER_EXE
// The program itself: a clear message on standard error and its own status, not an abort.
TEST(MachineFiles, TheProgramEndsWithItsStatusOnADamagedMachineFile) {
    if (!fs::exists(ORVIK_CLEANER_EXE)) GTEST_SKIP() << "the program is not built";
    for (const auto& row : {kDamagedConfigs[0], kDamagedConfigs[2]}) {
        SCOPED_TRACE(row.name);
        TestMachine m;
        spill(m.folder() + "/machine.json", row.text);
        // The order of the redirections matters: standard error is first joined to the pipe, then
        // standard output alone is thrown away. The timeout ends a program that accepts the
        // damaged file and keeps serving; the status check then fails instead of the test hanging.
        std::string command = "ORVIK_MACHINE='" + m.folder() + "' ORVIK_HOST=serve timeout 20 '" +
                              std::string(ORVIK_CLEANER_EXE) + "' 2>&1 >/dev/null";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        // The pipe is read to its end before this call, so the program can't block on a full pipe
        // or lose its output. The result is a wait status and has to be unpacked with the macros
        // below.
        int status = ::pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), app::kPlatformFailedStatus) << output;
        // Found at position 0, so nothing may be printed to standard error ahead of the message.
        EXPECT_EQ(output.rfind("orvik-cleaner: cannot open the machine at ", 0), 0u) << output;
        EXPECT_NE(output.find(row.message), std::string::npos) << output;
    }
}
#endif

}  // namespace
}  // namespace orvik::testing
