#include "autostart/autostart.h"

#include <gtest/gtest.h>

#include "support/failing_file_system.h"
#include "support/test_machine.h"
#include "unit/app_support/memory_platform.h"
#include "util/text.h"

namespace orvik::autostart {
namespace {

using testing::MemoryPlatform;

TEST(AutostartTask, EscapingAndUserId) {
    EXPECT_EQ(xml_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
    EXPECT_EQ(xml_escape("&lt;"), "&amp;lt;");
    MemoryPlatform m;
    EXPECT_EQ(autostart_user_id(m.env), std::nullopt);
    m.env.vars["USERNAME"] = "user1";
    EXPECT_EQ(autostart_user_id(m.env), "user1");
    m.env.vars["USERDOMAIN"] = "";
    EXPECT_EQ(autostart_user_id(m.env), "user1");
    m.env.vars["USERDOMAIN"] = "PC-01";
    EXPECT_EQ(autostart_user_id(m.env), "PC-01\\user1");
}

TEST(AutostartTask, DefinitionDocument) {
    std::string xml = autostart_task_xml("PC-01\\user1", "C:\\A&B\\orvik.exe");
    auto lines = text::split(xml, '\n');
    ASSERT_EQ(lines.size(), 41u);  // 40 lines and the empty rest after the final LF
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
    EXPECT_EQ(lines[1], "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">");
    EXPECT_EQ(lines[8], "      <UserId>PC-01\\user1</UserId>");
    EXPECT_EQ(lines[13], "      <UserId>PC-01\\user1</UserId>");
    EXPECT_EQ(lines[30], "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>");
    EXPECT_EQ(lines[35], "      <Command>C:\\A&amp;B\\orvik.exe</Command>");
    EXPECT_EQ(lines[36], "      <Arguments>--autostart</Arguments>");
    EXPECT_EQ(lines[39], "</Task>");
    EXPECT_EQ(lines[40], "");
    EXPECT_EQ(xml.find('\r'), std::string::npos);
}

TEST(AutostartTask, RegistersTheDefinitionAsTextWithTheCommandLineAsFallback) {
    MemoryPlatform m;
    const std::string exe = "C:\\Program Files\\Orvik Cleaner\\A&B.exe";
    const std::string fallback =
        "schtasks /Create /TN Orvik Cleaner /TR \"" + exe + "\" --autostart /SC ONLOGON /RL HIGHEST /F";
    // Without a user id there is no definition: the command line at once.
    EXPECT_TRUE(create_autostart_task(m.platform, exe));
    EXPECT_EQ(m.runner.calls, std::vector<std::string>{fallback});

    m.env.vars["USERDOMAIN"] = "PC-01";
    m.env.vars["USERNAME"] = "user1";
    m.runner.calls.clear();
    EXPECT_TRUE(create_autostart_task(m.platform, exe));
    EXPECT_EQ(m.runner.calls, std::vector<std::string>{"register_task Orvik Cleaner"});
    EXPECT_EQ(m.runner.registered["Orvik Cleaner"], autostart_task_xml("PC-01\\user1", exe));

    // A refused definition falls back to the command line; no definition file is ever written.
    m.runner.calls.clear();
    m.runner.respond = [](const std::string& line) { return platform::RunOutput{line.rfind("register_task", 0) != 0, ""}; };
    EXPECT_TRUE(create_autostart_task(m.platform, exe));
    EXPECT_EQ(m.runner.calls, (std::vector<std::string>{"register_task Orvik Cleaner", fallback}));
    m.runner.respond = [](const std::string&) { return platform::RunOutput{false, ""}; };
    EXPECT_FALSE(create_autostart_task(m.platform, exe));
    EXPECT_TRUE(m.fs.files().empty());
}

TEST(AutostartTask, RepairUpgradesOnlyOurOldTaskOrOneOnAFileTheUserCanChange) {
    constexpr std::string_view kPT0S = "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>";
    struct Case {
        const char* name;
        platform::RunOutput query;
        size_t expected_calls;
    };
    const std::string exe = "C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe";
    const Case cases[] = {
        {"no task", {false, ""}, 1},
        {"current", {true, "<Command>" + exe + "</Command><ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"}, 1},
        {"another program in the protected folder, old form",
         {true, "<Command>C:\\Program Files\\Orvik Cleaner\\other.exe</Command>"}, 1},
        {"ours, old form", {true, "<Command>c:\\program files\\orvik cleaner\\ORVIK-CLEANER.exe</Command>"}, 2},
        // The task would run elevated a file any program of the user may replace.
        {"a file the user can change",
         {true, "<Command>C:\\Users\\me\\Downloads\\orvik-cleaner.exe</Command>" + std::string(kPT0S)}, 2},
        {"in a subfolder of the protected folder",
         {true, "<Command>C:\\Program Files\\Orvik Cleaner\\bin\\o.exe</Command>" + std::string(kPT0S)}, 2},
        {"current, quoted", {true, "<Command>&quot;" + exe + "&quot;</Command>" + std::string(kPT0S)}, 1},
        {"no command", {true, "<Task/>"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform m;
        m.runner.respond = [&](const std::string& line) {
            return line.find("/Query") != std::string::npos ? c.query : platform::RunOutput{true, ""};
        };
        repair_autostart_task(m.platform);
        ASSERT_EQ(m.runner.calls.size(), c.expected_calls);
        // Re-created on this executable, which lies in the protected folder.
        if (c.expected_calls == 2) {
            EXPECT_NE(m.runner.calls[1].find("\"" + exe + "\" --autostart"), std::string::npos);
        }
    }
}

// The simulated machine: where the program lies decides what the task runs.
class ProtectedCopy : public ::testing::Test {
protected:
    static constexpr const char* kCopy = "C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe";

    void run_from(const std::string& exe, std::string_view content = "build 2") {
        m.add_file(exe, content);
        m.set_config("exe_path", exe);
    }
    // The program the registered task runs, from its stored definition.
    std::string task_command() {
        std::string xml = m.state()["tasks"][std::string(kTaskName)].value("xml", std::string());
        size_t start = xml.find("<Command>");
        size_t end = xml.find("</Command>");
        if (start == std::string::npos || end == std::string::npos) return "(no task) " + xml;
        start += 9;
        return xml.substr(start, end - start);
    }

    testing::TestMachine m;
};

TEST_F(ProtectedCopy, TheTaskRunsOnlyAFileInTheProtectedFolder) {
    struct Case {
        const char* exe;
        const char* command;  // what the task runs
    };
    const Case cases[] = {
        {"C:\\Users\\me\\Downloads\\Orvik Cleaner (1).exe", kCopy},
        {"C:\\Program Files\\Orvik Cleaner\\Orvik Cleaner.exe", "C:\\Program Files\\Orvik Cleaner\\Orvik Cleaner.exe"},
        {"c:\\program files\\ORVIK CLEANER\\o.exe", "c:\\program files\\ORVIK CLEANER\\o.exe"},
        // Other folders of Program Files and Windows may be open to the user; so are subfolders.
        {"C:\\Program Files\\Tools\\orvik-cleaner.exe", kCopy},
        {"C:\\Program Files\\Orvik Cleaner\\bin\\orvik-cleaner.exe", kCopy},
        {"C:\\Windows\\Temp\\orvik-cleaner.exe", kCopy},
        {"C:\\Program Files\\Orvik Cleaner\\..\\Tools\\orvik-cleaner.exe", kCopy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        if (m.exists(kCopy)) {
            ASSERT_TRUE(m.fs().remove_file(kCopy).ok());
        }
        run_from(c.exe, std::string("program at ") + c.exe);
        ASSERT_TRUE(create_autostart_task(m.platform(), m.platform().env.exe_path()));
        EXPECT_EQ(task_command(), c.command);
        if (std::string(c.command) == kCopy) {
            EXPECT_EQ(m.read(kCopy), std::string("program at ") + c.exe);
            EXPECT_FALSE(m.exists(std::string(kCopy) + ".new"));
        } else {
            EXPECT_FALSE(m.exists(kCopy));
        }
    }
}

TEST_F(ProtectedCopy, ANewerProgramRefreshesTheCopyAndTheSameOneLeavesIt) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    // A read-only program: its copy must not be, or no later build could replace it.
    m.add_file(exe, "build 1", {.attributes = platform::attr::kReadOnly});
    m.set_config("exe_path", exe);
    ASSERT_TRUE(create_autostart_task(m.platform(), exe));
    EXPECT_EQ(m.read(kCopy), "build 1");
    m.set_attributes(exe, platform::attr::kArchive);

    m.add_file(std::string(kCopy) + ".new", "cut short");
    m.add_file(exe, "build 2, longer");
    ASSERT_TRUE(create_autostart_task(m.platform(), exe));
    EXPECT_EQ(m.read(kCopy), "build 2, longer");
    EXPECT_FALSE(m.exists(std::string(kCopy) + ".new"));
    EXPECT_EQ(task_command(), kCopy);

    // The same program again: the copy is not written (its time stays).
    m.set_modified(kCopy, 1'000'000'000);
    ASSERT_TRUE(create_autostart_task(m.platform(), exe));
    EXPECT_EQ(m.fs().stat(kCopy)->modified_ns, 1'000'000'000);
    // Same size, other bytes: replaced.
    m.add_file(exe, "build 3, longer");
    ASSERT_TRUE(create_autostart_task(m.platform(), exe));
    EXPECT_EQ(m.read(kCopy), "build 3, longer");
}

TEST_F(ProtectedCopy, NoTaskWhenTheCopyCannotBeMade) {
    m.add_file(kCopy, "build 1");
    run_from("C:\\Users\\me\\Downloads\\orvik-cleaner.exe");
    struct Case {
        const char* name;
        testing::FsOp op;
    };
    for (const Case& c : {Case{"copy", testing::FsOp::CopyFile}, Case{"replace", testing::FsOp::Rename}}) {
        SCOPED_TRACE(c.name);
        testing::FailingFileSystem failing(m.fs());
        failing.fail_from(c.op, 1);
        platform::Platform platform = m.platform_with(failing);
        EXPECT_FALSE(create_autostart_task(platform, m.platform().env.exe_path()));
        // Neither the definition nor the command line on the file in Downloads.
        EXPECT_TRUE(m.state().value("tasks", Json::object()).empty());
        EXPECT_TRUE(m.runs("schtasks").empty());
        EXPECT_EQ(m.read(kCopy), "build 1");
        EXPECT_FALSE(m.exists(std::string(kCopy) + ".new"));
    }
    // Without a Program Files folder there is nowhere safe: no task either.
    m.set_known_folder(platform::KnownFolder::ProgramFiles, "");
    EXPECT_FALSE(create_autostart_task(m.platform(), m.platform().env.exe_path()));
    EXPECT_TRUE(m.state().value("tasks", Json::object()).empty());
}

TEST_F(ProtectedCopy, RepairMovesAnOldTaskOntoTheCopy) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    run_from(exe);
    ASSERT_TRUE(m.platform().runner.run_hidden("schtasks", {"/Create", "/TN", "Orvik Cleaner", "/TR",
                                                            "\"" + exe + "\" --autostart", "/SC", "ONLOGON",
                                                            "/RL", "HIGHEST", "/F"}).ok);
    repair_autostart_task(m.platform());
    EXPECT_EQ(task_command(), kCopy);
    EXPECT_EQ(m.read(kCopy), "build 2");
}

}  // namespace
}  // namespace orvik::autostart
