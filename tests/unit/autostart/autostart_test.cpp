#include "autostart/autostart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/failing_file_system.h"
#include "support/observed_file_system.h"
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

// A standard user who elevated with an administrator's password: the task is the signed-in
// user's, not the administrator's the process runs as.
TEST(AutostartTask, RegisteredForTheSignedInUser) {
    testing::TestMachine m;
    m.set_config("exe_path", "C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe");
    m.add_file("C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe", "build 1");
    m.set_env("USERDOMAIN", "PC-01");
    m.set_env("USERNAME", "admin");
    EXPECT_EQ(m.platform().env.session_user(), std::nullopt);
    EXPECT_EQ(autostart_user_id(m.platform().env), "PC-01\\admin");
    m.set_config("session_user", "PC-01\\child");
    m.set_config("session_user_sid", "S-1-5-21-7-1002");
    m.set_config("session_user_admin", true);
    auto session = m.platform().env.session_user();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->other_account);
    ASSERT_TRUE(create_autostart_task(m.platform(), m.platform().env.exe_path(), "1.0.0"));
    std::string xml = m.state()["tasks"]["Orvik Cleaner (S-1-5-21-7-1002)"].value("xml", std::string());
    EXPECT_NE(xml.find("<UserId>PC-01\\child</UserId>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("admin"), std::string::npos) << xml;
    m.set_config("session_user", "pc-01\\ADMIN");
    EXPECT_FALSE(m.platform().env.session_user()->other_account);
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
    m.env.session = platform::SessionUser{"", false, "S-1-5-21-7-1001", std::nullopt};
    const std::string exe = "C:\\Program Files\\Orvik Cleaner\\A&B.exe";
    const std::string name = "Orvik Cleaner (S-1-5-21-7-1001)";
    const std::string fallback =
        "schtasks /Create /TN " + name + " /TR \"" + exe + "\" --autostart /SC ONLOGON /RL HIGHEST /F";
    // Without a user id there is no definition: the command line at once.
    EXPECT_TRUE(create_autostart_task(m.platform, exe, "1.0.0"));
    EXPECT_EQ(m.runner.calls, std::vector<std::string>{fallback});

    m.env.vars["USERDOMAIN"] = "PC-01";
    m.env.vars["USERNAME"] = "user1";
    m.runner.calls.clear();
    EXPECT_TRUE(create_autostart_task(m.platform, exe, "1.0.0"));
    EXPECT_EQ(m.runner.calls, std::vector<std::string>{"register_task " + name});
    EXPECT_EQ(m.runner.registered[name], autostart_task_xml("PC-01\\user1", exe));

    // A refused definition falls back to the command line; no definition file is ever written.
    m.runner.calls.clear();
    m.runner.respond = [](const std::string& line) { return platform::RunOutput{line.rfind("register_task", 0) != 0, ""}; };
    EXPECT_TRUE(create_autostart_task(m.platform, exe, "1.0.0"));
    EXPECT_EQ(m.runner.calls, (std::vector<std::string>{"register_task " + name, fallback}));
    m.runner.respond = [](const std::string&) { return platform::RunOutput{false, ""}; };
    EXPECT_FALSE(create_autostart_task(m.platform, exe, "1.0.0"));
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
    // Each start asks for the task of the shared name first, then for the user's own.
    const Case cases[] = {
        {"no task", {false, ""}, 2},
        {"current", {true, "<Command>" + exe + "</Command><ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"}, 2},
        {"another program in the protected folder, old form",
         {true, "<Command>C:\\Program Files\\Orvik Cleaner\\other.exe</Command>"}, 2},
        {"ours, old form", {true, "<Command>c:\\program files\\orvik cleaner\\ORVIK-CLEANER.exe</Command>"}, 3},
        // The task would run elevated a file any program of the user may replace.
        {"a file the user can change",
         {true, "<Command>C:\\Users\\me\\Downloads\\orvik-cleaner.exe</Command>" + std::string(kPT0S)}, 3},
        {"in a subfolder of the protected folder",
         {true, "<Command>C:\\Program Files\\Orvik Cleaner\\bin\\o.exe</Command>" + std::string(kPT0S)}, 3},
        {"current, quoted", {true, "<Command>&quot;" + exe + "&quot;</Command>" + std::string(kPT0S)}, 2},
        {"no command", {true, "<Task/>"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform m;
        m.env.session = platform::SessionUser{"", false, "S-1-5-21-7-1001", std::nullopt};
        m.runner.respond = [&](const std::string& line) {
            return line.find("/Query") != std::string::npos ? c.query : platform::RunOutput{true, ""};
        };
        repair_autostart_task(m.platform, "1.0.0");
        ASSERT_EQ(m.runner.calls.size(), c.expected_calls);
        // Re-created on this executable, which lies in the protected folder.
        if (c.expected_calls == 3) {
            EXPECT_NE(m.runner.calls[2].find("\"" + exe + "\" --autostart"), std::string::npos);
        }
    }
}

// The simulated machine: where the program lies decides what the task runs.
class ProtectedCopy : public ::testing::Test {
protected:
    static constexpr const char* kCopy = "C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe";
    static constexpr const char* kOwnTask = "Orvik Cleaner (S-1-5-21-7-1000)";

    // Signed in as the program's own user (the machine's USERDOMAIN\USERNAME).
    ProtectedCopy() {
        m.set_config("session_user", "ORVIK-PC\\me");
        m.set_config("session_user_sid", "S-1-5-21-7-1000");
    }

    void run_from(const std::string& exe, std::string_view content = "build 2") {
        m.add_file(exe, content);
        m.set_config("exe_path", exe);
    }
    // The platform of the program started now: it holds its own file from here on.
    platform::Platform& start() {
        m_env = std::make_unique<platform::posix::PosixEnv>(m.machine());
        platform::Platform& base = m.platform();
        m_started.emplace(platform::Platform{*m_env, base.fs, base.registry, base.runner, base.sampler, base.clock,
                                             base.volumes, base.shell, base.http, base.services});
        return *m_started;
    }
    // The program the registered task runs, from its stored definition.
    std::string task_command() { return task_command_of(kOwnTask); }
    std::string task_command_of(const std::string& name) {
        std::string xml = m.state()["tasks"][name].value("xml", std::string());
        size_t start = xml.find("<Command>");
        size_t end = xml.find("</Command>");
        if (start == std::string::npos || end == std::string::npos) return "(no task) " + xml;
        start += 9;
        return xml.substr(start, end - start);
    }

    testing::TestMachine m;
    std::unique_ptr<platform::posix::PosixEnv> m_env;
    std::optional<platform::Platform> m_started;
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
        ASSERT_TRUE(create_autostart_task(start(), m.platform().env.exe_path(), "1.0.0"));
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
    ASSERT_TRUE(create_autostart_task(m.platform(), exe, "1.0.0"));
    EXPECT_EQ(m.read(kCopy), "build 1");
    m.set_attributes(exe, platform::attr::kArchive);

    m.add_file(std::string(kCopy) + ".new", "cut short");
    m.add_file(exe, "build 2, longer");
    ASSERT_TRUE(create_autostart_task(start(), exe, "1.0.0"));
    EXPECT_EQ(m.read(kCopy), "build 2, longer");
    EXPECT_FALSE(m.exists(std::string(kCopy) + ".new"));
    EXPECT_EQ(task_command(), kCopy);

    // The same program again: the copy is not written (its time stays).
    m.set_modified(kCopy, 1'000'000'000);
    ASSERT_TRUE(create_autostart_task(start(), exe, "1.0.0"));
    EXPECT_EQ(m.fs().stat(kCopy)->modified_ns, 1'000'000'000);
    // Same size, other bytes: replaced.
    m.add_file(exe, "build 3, longer");
    ASSERT_TRUE(create_autostart_task(start(), exe, "1.0.0"));
    EXPECT_EQ(m.read(kCopy), "build 3, longer");
}

TEST_F(ProtectedCopy, NoTaskWhenTheCopyCannotBeMade) {
    m.add_file(kCopy, "build 1");
    run_from("C:\\Users\\me\\Downloads\\orvik-cleaner.exe");
    struct Case {
        const char* name;
        testing::FsOp op;
    };
    for (const Case& c : {Case{"copy", testing::FsOp::WriteFile}, Case{"replace", testing::FsOp::Rename}}) {
        SCOPED_TRACE(c.name);
        testing::FailingFileSystem failing(m.fs());
        failing.fail_from(c.op, 1);
        platform::Platform platform = m.platform_with(failing);
        EXPECT_FALSE(create_autostart_task(platform, m.platform().env.exe_path(), "1.0.0"));
        // Neither the definition nor the command line on the file in Downloads.
        EXPECT_TRUE(m.state().value("tasks", Json::object()).empty());
        EXPECT_TRUE(m.runs("schtasks").empty());
        EXPECT_EQ(m.read(kCopy), "build 1");
        EXPECT_FALSE(m.exists(std::string(kCopy) + ".new"));
    }
    // Without a Program Files folder there is nowhere safe: no task either.
    m.set_known_folder(platform::KnownFolder::ProgramFiles, "");
    EXPECT_FALSE(create_autostart_task(m.platform(), m.platform().env.exe_path(), "1.0.0"));
    EXPECT_TRUE(m.state().value("tasks", Json::object()).empty());
}

TEST_F(ProtectedCopy, RepairMovesAnOldTaskOntoTheCopy) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    run_from(exe);
    ASSERT_TRUE(m.platform().runner.run_hidden("schtasks", {"/Create", "/TN", "Orvik Cleaner", "/TR",
                                                            "\"" + exe + "\" --autostart", "/SC", "ONLOGON",
                                                            "/RL", "HIGHEST", "/F"}).ok);
    repair_autostart_task(m.platform(), "1.0.0");
    EXPECT_EQ(task_command(), kCopy);
    EXPECT_EQ(m.read(kCopy), "build 2");
}

// The copy is made from the file the program started from, even when another file has been put
// under its name since (a running program can be renamed by any program of the user).
TEST_F(ProtectedCopy, TheCopyIsTheFileTheProgramStartedFrom) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    run_from(exe, "the program");
    platform::Platform& program = start();
    ASSERT_TRUE(program.env.open_own_image().ok());  // held from the start
    ASSERT_TRUE(m.fs().rename(exe, "C:\\Users\\me\\Downloads\\old.exe", platform::Replace::No).ok());
    m.add_file(exe, "swapped in");
    ASSERT_TRUE(create_autostart_task(program, exe, "1.0.0"));
    EXPECT_EQ(m.read(kCopy), "the program");
    // Compared against the file started from too: a copy that matches the swapped-in file is
    // replaced.
    m.add_file(kCopy, "swapped in");
    ASSERT_TRUE(create_autostart_task(program, exe, "1.0.0"));
    EXPECT_EQ(m.read(kCopy), "the program");
}

// At start, with the task on the copy: a newer program started from another file makes the copy
// again; the same or an older version leaves it.
TEST_F(ProtectedCopy, ANewerVersionRefreshesTheCopyAtStart) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    run_from(exe, "build 1.2");
    ASSERT_TRUE(create_autostart_task(m.platform(), exe, "1.2.0"));
    struct Case {
        const char* version;
        const char* content;
        const char* copy_after;
    };
    const Case cases[] = {
        {"1.1.9", "build 1.1.9", "build 1.2"},
        {"1.2.0", "build 1.2, rebuilt", "build 1.2"},
        {"1.10.0", "build 1.10", "build 1.10"},
        {"1.3.0", "build 1.3", "build 1.10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        m.add_file(exe, c.content);
        // A fresh start of that version (the simulated machine holds the file from its first read).
        repair_autostart_task(start(), c.version);
        EXPECT_EQ(m.read(kCopy), c.copy_after);
        EXPECT_EQ(task_command(), kCopy);
    }
}

TEST_F(ProtectedCopy, TurningOffRemovesTheCopyUnlessItIsRunning) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    const std::string folder = "C:\\Program Files\\Orvik Cleaner";
    run_from(exe);
    ASSERT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
    ASSERT_TRUE(m.exists(kCopy));
    m.add_file(std::string(kCopy) + ".new", "cut short");
    EXPECT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
    EXPECT_FALSE(autostart_task_exists(m.platform()));
    EXPECT_FALSE(m.exists(kCopy));
    EXPECT_FALSE(m.exists(folder));

    // Something else of ours in the folder keeps it.
    ASSERT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
    m.add_file(folder + "\\readme.txt", "kept");
    EXPECT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
    EXPECT_FALSE(m.exists(kCopy));
    EXPECT_EQ(m.read(folder + "\\readme.txt"), "kept");

    // The program running from the copy keeps it.
    ASSERT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
    m.set_config("exe_path", kCopy);
    EXPECT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
    EXPECT_FALSE(autostart_task_exists(m.platform()));
    EXPECT_TRUE(m.exists(kCopy));
}

// A task the stored setting does not know of (killed while turning it on): "off" removes it.
TEST_F(ProtectedCopy, OffRemovesATaskWhateverTheStoredSettingSays) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    run_from(exe);
    ASSERT_TRUE(create_autostart_task(m.platform(), exe, "1.0.0"));
    ASSERT_TRUE(autostart_task_exists(m.platform()));
    EXPECT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
    EXPECT_FALSE(autostart_task_exists(m.platform()));
    EXPECT_TRUE(m.state().value("tasks", Json::object()).empty());
    EXPECT_FALSE(m.exists(kCopy));
}

// A protected folder that something else made before us is used only when only administrators
// can change it; a loose one, or a link in its place, gives no copy and no task.
TEST_F(ProtectedCopy, AnExistingFolderIsUsedOnlyWhenOnlyAdministratorsCanChangeIt) {
    const std::string folder = "C:\\Program Files\\Orvik Cleaner";
    struct Case {
        const char* name;
        std::function<void()> make;
        bool usable;
    };
    const Case cases[] = {
        {"made by us", [] {}, true},
        {"made before, for administrators", [&] { m.add_dir(folder); }, true},
        {"open to every account",
         [&] {
             m.add_dir(folder);
             ASSERT_EQ(::chmod(m.host_path(folder).c_str(), 0777), 0);
         },
         false},
        {"a junction to the user's folder",
         [&] {
             m.add_dir("C:\\Users\\me\\planted");
             m.add_junction(folder, "C:\\Users\\me\\planted");
         },
         false},
        {"a file", [&] { m.add_file(folder, "not a folder"); }, false},
    };
    run_from("C:\\Users\\me\\Downloads\\orvik-cleaner.exe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        std::optional<Blocker> expected;
        if (!c.usable) expected = Blocker::UnsafeFolder;
        EXPECT_EQ(sign_in_blocker(m.platform()), expected);
        EXPECT_EQ(set_launch_at_sign_in(m.platform(), true, "1.0.0"), c.usable);
        EXPECT_EQ(m.exists(kCopy), c.usable);
        EXPECT_EQ(m.state().value("tasks", Json::object()).empty(), !c.usable);
        EXPECT_FALSE(m.exists("C:\\Users\\me\\planted\\orvik-cleaner.exe"));
        // The program installed in a loose folder is not run at sign-in either.
        if (!c.usable) {
            EXPECT_FALSE(create_autostart_task(m.platform(), folder + "\\orvik-cleaner.exe", "1.0.0"));
        }
        (void)set_launch_at_sign_in(m.platform(), false, "1.0.0");
        std::error_code ignored;
        std::filesystem::remove_all(m.host_path(folder), ignored);
        std::filesystem::remove_all(m.host_path("C:\\Users\\me\\planted"), ignored);
    }
}

// Signed in as users a and b on one PC: each has a task of their own, and one turning the setting
// off leaves the other's task and the copy it runs.
TEST_F(ProtectedCopy, EachUserHasATaskOfTheirOwn) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    run_from(exe);
    m.set_env("USERDOMAIN", "PC-01");
    m.set_env("USERNAME", "a");
    auto sign_in = [&](const char* user, const char* sid) {
        m.set_config("session_user", std::string("PC-01\\") + user);
        m.set_config("session_user_sid", sid);
        m.set_config("session_user_admin", true);  // for b, elevated as a
    };
    sign_in("a", "S-1-5-21-7-1001");
    ASSERT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
    sign_in("b", "S-1-5-21-7-1002");
    EXPECT_FALSE(autostart_task_exists(m.platform()));
    ASSERT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
    Json tasks = m.state()["tasks"];
    ASSERT_EQ(tasks.size(), 2u) << tasks.dump();
    EXPECT_NE(tasks["Orvik Cleaner (S-1-5-21-7-1001)"].value("xml", "").find("<UserId>PC-01\\a</UserId>"),
              std::string::npos);
    EXPECT_NE(tasks["Orvik Cleaner (S-1-5-21-7-1002)"].value("xml", "").find("<UserId>PC-01\\b</UserId>"),
              std::string::npos);

    EXPECT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
    EXPECT_EQ(m.state()["tasks"].size(), 1u);
    EXPECT_TRUE(m.exists(kCopy));  // a's task runs it
    sign_in("a", "S-1-5-21-7-1001");
    EXPECT_TRUE(autostart_task_exists(m.platform()));
    EXPECT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
    EXPECT_FALSE(m.exists(kCopy));
}

// The task of the name every user shared before: taken over (made under the user's own name and
// removed) only when it is this user's.
TEST_F(ProtectedCopy, TheOldSharedTaskIsTakenOverOnlyWhenItIsTheUsers) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    const std::string own = "Orvik Cleaner (S-1-5-21-7-1001)";
    struct Case {
        const char* principal;
        bool users;
    };
    const Case cases[] = {
        {"S-1-5-21-7-1001", true}, {"PC-01\\a", true},          {"pc-01\\A", true},
        {"a", true},               {"S-1-5-21-7-1002", false}, {"PC-01\\b", false},
        {"OTHER\\a", false},       {"", false},
    };
    run_from(exe);
    m.set_env("USERDOMAIN", "PC-01");
    m.set_env("USERNAME", "a");
    m.set_config("session_user", "PC-01\\a");
    m.set_config("session_user_sid", "S-1-5-21-7-1001");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.principal);
        m.machine().update_state([](Json& state) { state.erase("tasks"); });
        ASSERT_TRUE(m.platform()
                        .runner.register_task(kTaskName, autostart_task_xml(c.principal, "C:\\Old\\orvik-cleaner.exe"))
                        .ok());
        EXPECT_EQ(autostart_task_exists(m.platform()), c.users);
        repair_autostart_task(start(), "1.0.0");
        Json tasks = m.state()["tasks"];
        EXPECT_EQ(tasks.contains(std::string(kTaskName)), !c.users) << tasks.dump();
        EXPECT_EQ(tasks.contains(own), c.users) << tasks.dump();
        if (c.users) {
            EXPECT_EQ(task_command_of(own), kCopy);
        }
    }
    // Turning the setting on or off deals with it too.
    m.machine().update_state([](Json& state) { state.erase("tasks"); });
    ASSERT_TRUE(m.platform().runner.register_task(kTaskName, autostart_task_xml("PC-01\\a", kCopy)).ok());
    EXPECT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
    EXPECT_EQ(m.state()["tasks"].size(), 1u);
    EXPECT_TRUE(m.state()["tasks"].contains(own));
    ASSERT_TRUE(m.platform().runner.register_task(kTaskName, autostart_task_xml("PC-01\\a", kCopy)).ok());
    EXPECT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
    EXPECT_TRUE(m.state()["tasks"].empty());
}

// A standard user who elevated with an administrator's password: a task for that user could never
// start the program, so none is made unless the user is known to be an administrator.
TEST_F(ProtectedCopy, NoTaskThatCannotStartForAStandardUser) {
    run_from("C:\\Users\\me\\Downloads\\orvik-cleaner.exe");
    m.set_env("USERDOMAIN", "PC-01");
    m.set_env("USERNAME", "admin");
    m.set_config("session_user", "PC-01\\child");
    m.set_config("session_user_sid", "S-1-5-21-7-1002");
    struct Case {
        const char* name;
        Json admin;
        bool made;
    };
    const Case cases[] = {
        {"a standard user", false, false},
        {"an administrator", true, true},
        {"not known", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.set_config("session_user_admin", c.admin);
        std::optional<Blocker> expected;
        if (!c.made) expected = Blocker::OtherAccount;
        EXPECT_EQ(sign_in_blocker(m.platform()), expected);
        EXPECT_EQ(set_launch_at_sign_in(m.platform(), true, "1.0.0"), c.made);
        EXPECT_EQ(m.exists(kCopy), c.made);
        EXPECT_EQ(m.state().value("tasks", Json::object()).empty(), !c.made);
        EXPECT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
    }
    // The signed-in administrator is asked nothing of.
    m.set_config("session_user", "PC-01\\admin");
    m.set_config("session_user_admin", false);
    EXPECT_EQ(sign_in_blocker(m.platform()), std::nullopt);
}

// Where the signed-in user's SID cannot be told, the task could only be given the name every
// user shared before: no task is made, under any name, and the switch says why it stays off.
TEST_F(ProtectedCopy, NoTaskWhenTheSignedInUserCannotBeTold) {
    run_from("C:\\Users\\me\\Downloads\\orvik-cleaner.exe");
    struct Case {
        const char* name;
        Json session_user;
        Json sid;
    };
    const Case cases[] = {
        {"no SID", "ORVIK-PC\\me", nullptr},
        {"no signed-in user", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.set_config("session_user", c.session_user);
        m.set_config("session_user_sid", c.sid);
        EXPECT_EQ(sign_in_blocker(m.platform()), Blocker::UnknownUser);
        EXPECT_EQ(blocker_code(Blocker::UnknownUser), "unknownUser");
        EXPECT_FALSE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
        EXPECT_FALSE(create_autostart_task(m.platform(), m.platform().env.exe_path(), "1.0.0"));
        repair_autostart_task(start(), "1.0.0");
        EXPECT_FALSE(autostart_task_exists(m.platform()));
        EXPECT_TRUE(m.state().value("tasks", Json::object()).empty()) << m.state().dump();
        for (const Json& run : m.runs("schtasks")) EXPECT_EQ(run.dump().find("/Create"), std::string::npos) << run.dump();
        EXPECT_FALSE(m.exists(kCopy));
    }
}

// Turning the setting off while the copy cannot be removed keeps the record that the copy is
// ours, so that the next start of another file removes it.
TEST_F(ProtectedCopy, TheRecordedVersionStaysUntilTheCopyIsGone) {
    run_from("C:\\Users\\me\\Downloads\\orvik-cleaner.exe");
    auto recorded = [&] {
        return m.registry().value(platform::RegRoot::LocalMachine, "SOFTWARE\\OrvikCleaner", "SignInCopyVersion",
                                  platform::RegView::Native64);
    };
    ASSERT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
    testing::FailingFileSystem failing(m.fs());
    failing.fail_path(testing::FsOp::RemoveFile, kCopy);
    platform::Platform removal_fails = m.platform_with(failing);
    EXPECT_FALSE(set_launch_at_sign_in(removal_fails, false, "1.0.0"));
    ASSERT_TRUE(m.exists(kCopy));
    ASSERT_TRUE(recorded().ok());
    EXPECT_EQ(recorded()->text(), "1.0.0");
    repair_autostart_task(start(), "1.0.0");
    EXPECT_FALSE(m.exists(kCopy));
    EXPECT_FALSE(recorded().ok());
}

// The protected folder made now is checked as one found there would be: where it does not come
// out for administrators alone (its owner by default may be the administrator's own account,
// whose programs could then open it to everyone), or the check cannot tell, nothing is put in
// it, the folder made is taken back and the switch stays off saying why. A link put in its place
// is not ours to remove: it stays, and the switch says so as for any folder found there.
TEST_F(ProtectedCopy, AFolderMadeNowIsUsedOnlyWhenOnlyAdministratorsCanChangeIt) {
    const std::string folder = "C:\\Program Files\\Orvik Cleaner";
    const std::string planted = "C:\\Users\\me\\planted";
    struct Case {
        const char* name;
        std::function<void()> after_made;
        std::optional<Blocker> blocker;  // none: the switch turns on
        bool folder_left;
    };
    const Case cases[] = {
        {"for administrators alone", [] {}, std::nullopt, true},
        {"open to every account", [&] { ASSERT_EQ(::chmod(m.host_path(folder).c_str(), 0777), 0); },
         Blocker::CannotProtect, false},
        {"a junction in its place",
         [&] {
             ASSERT_EQ(::rmdir(m.host_path(folder).c_str()), 0);
             m.add_dir(planted);
             m.add_junction(folder, planted);
         },
         Blocker::UnsafeFolder, true},
    };
    run_from("C:\\Users\\me\\Downloads\\orvik-cleaner.exe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool made = false;
        testing::ObservedFileSystem fs(m.fs(), [&](testing::FsOp op, std::string_view path, std::string_view) {
            if (op == testing::FsOp::CreateDirectory && path == folder) made = true;
            if (op == testing::FsOp::AdminOnlyFolder && made) {
                made = false;
                c.after_made();
            }
        });
        platform::Platform observed = m.platform_with(fs);
        std::optional<Blocker> refused;
        EXPECT_EQ(set_launch_at_sign_in(observed, true, "1.0.0", &refused), !c.blocker);
        EXPECT_EQ(m.exists(kCopy), !c.blocker);
        EXPECT_EQ(m.state().value("tasks", Json::object()).empty(), c.blocker.has_value());
        EXPECT_FALSE(m.exists(planted + "\\orvik-cleaner.exe"));
        EXPECT_EQ(m.exists(folder), c.folder_left);
        // What the row says: the folder left shows it; of one taken back only the try tells.
        TaskPresence presence;
        presence.tried(refused);
        EXPECT_EQ(presence.blocker(m.platform()), c.blocker);
        (void)set_launch_at_sign_in(m.platform(), false, "1.0.0");
        std::error_code ignored;
        std::filesystem::remove_all(m.host_path(folder), ignored);
        std::filesystem::remove_all(m.host_path(planted), ignored);
    }
    // The check fails, or the folder cannot be made at all: nothing left, and the reason.
    for (testing::FsOp op : {testing::FsOp::AdminOnlyFolder, testing::FsOp::CreateDirectory}) {
        SCOPED_TRACE(testing::fs_op_name(op));
        testing::FailingFileSystem failing(m.fs());
        failing.fail_from(op, 1);
        platform::Platform fails = m.platform_with(failing);
        std::optional<Blocker> refused;
        EXPECT_FALSE(set_launch_at_sign_in(fails, true, "1.0.0", &refused));
        EXPECT_EQ(refused, Blocker::CannotProtect);
        EXPECT_EQ(failing.calls(op), 1);
        EXPECT_FALSE(m.exists(folder));
        EXPECT_TRUE(m.state().value("tasks", Json::object()).empty());
    }
}

// The sign-in copy is written with permissions of its own and checked through its own handle
// where the task will find it, before its version is recorded and the task made: a copy found
// there that others may change is written again, even when its bytes are the program's, and one
// that does not come out for administrators alone is removed and the switch stays off.
TEST_F(ProtectedCopy, TheCopyIsForAdministratorsAloneBeforeTheTaskRunsIt) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    run_from(exe, "the program");
    auto open_to_all = [&](const std::string& path) { ASSERT_EQ(::chmod(m.host_path(path).c_str(), 0666), 0); };
    auto recorded = [&] {
        return m.registry()
            .value(platform::RegRoot::LocalMachine, "SOFTWARE\\OrvikCleaner", "SignInCopyVersion",
                   platform::RegView::Native64)
            .ok();
    };
    auto loose = [&] {
        struct ::stat st {};
        return ::stat(m.host_path(kCopy).c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
    };
    // Found open to others with the program's own bytes (made by an earlier version): replaced.
    m.add_dir("C:\\Program Files\\Orvik Cleaner");
    m.add_file(kCopy, "the program");
    open_to_all(kCopy);
    ASSERT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
    EXPECT_EQ(m.read(kCopy), "the program");
    EXPECT_FALSE(loose());
    EXPECT_TRUE(recorded());
    ASSERT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));

    // Written, but not protected where it lies: taken back, no version, no task.
    bool placed = false;
    testing::ObservedFileSystem fs(m.fs(), [&](testing::FsOp op, std::string_view path, std::string_view to) {
        if (op == testing::FsOp::Rename && to == kCopy) placed = true;
        if (op == testing::FsOp::Stat && path == kCopy && placed) {
            placed = false;
            open_to_all(kCopy);
        }
    });
    platform::Platform observed = m.platform_with(fs);
    std::optional<Blocker> refused;
    EXPECT_FALSE(set_launch_at_sign_in(observed, true, "1.0.0", &refused));
    EXPECT_EQ(refused, Blocker::CannotProtect);
    EXPECT_FALSE(m.exists(kCopy));
    EXPECT_FALSE(m.exists(std::string(kCopy) + ".new"));
    EXPECT_FALSE(recorded());
    EXPECT_TRUE(m.state().value("tasks", Json::object()).empty());
}

// Turned off in the running sign-in copy, which cannot remove itself: the next start of another
// file removes it when no user's task is left; a copy not recorded as ours stays.
TEST_F(ProtectedCopy, ACopyTurnedOffWhileRunningGoesAtTheNextStartOfAnotherFile) {
    const std::string exe = "C:\\Users\\me\\Downloads\\orvik-cleaner.exe";
    auto turned_off_in_the_copy = [&] {
        run_from(exe);
        ASSERT_TRUE(set_launch_at_sign_in(m.platform(), true, "1.0.0"));
        m.set_config("exe_path", kCopy);
        ASSERT_FALSE(set_launch_at_sign_in(m.platform(), false, "1.0.0"));
        ASSERT_TRUE(m.exists(kCopy));
        repair_autostart_task(m.platform(), "1.0.0");  // the copy's own next start
        ASSERT_TRUE(m.exists(kCopy));
        m.set_config("exe_path", exe);
    };
    turned_off_in_the_copy();
    repair_autostart_task(start(), "1.0.0");
    EXPECT_FALSE(m.exists(kCopy));
    EXPECT_FALSE(m.exists("C:\\Program Files\\Orvik Cleaner"));

    // Another user's task still runs it.
    turned_off_in_the_copy();
    ASSERT_TRUE(m.platform().runner.register_task("Orvik Cleaner (S-1-5-21-7-1002)", autostart_task_xml("PC-01\\b", kCopy)).ok());
    repair_autostart_task(start(), "1.0.0");
    EXPECT_TRUE(m.exists(kCopy));
    m.machine().update_state([](Json& state) { state.erase("tasks"); });

    // A program put there by something else (no version of ours recorded).
    turned_off_in_the_copy();
    ASSERT_TRUE(m.registry().delete_value(platform::RegRoot::LocalMachine, "SOFTWARE\\OrvikCleaner", "SignInCopyVersion",
                                          platform::RegView::Native64).ok());
    repair_autostart_task(start(), "1.0.0");
    EXPECT_TRUE(m.exists(kCopy));
}

}  // namespace
}  // namespace orvik::autostart
