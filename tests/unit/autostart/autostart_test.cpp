#include "autostart/autostart.h"

#include <gtest/gtest.h>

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
    const std::string fallback =
        "schtasks /Create /TN Orvik Cleaner /TR \"C:\\A&B\\orvik.exe\" --autostart /SC ONLOGON /RL HIGHEST /F";
    // Without a user id there is no definition: the command line at once.
    EXPECT_TRUE(create_autostart_task(m.platform, "C:\\A&B\\orvik.exe"));
    EXPECT_EQ(m.runner.calls, std::vector<std::string>{fallback});

    m.env.vars["USERDOMAIN"] = "PC-01";
    m.env.vars["USERNAME"] = "user1";
    m.runner.calls.clear();
    EXPECT_TRUE(create_autostart_task(m.platform, "C:\\A&B\\orvik.exe"));
    EXPECT_EQ(m.runner.calls, std::vector<std::string>{"register_task Orvik Cleaner"});
    EXPECT_EQ(m.runner.registered["Orvik Cleaner"], autostart_task_xml("PC-01\\user1", "C:\\A&B\\orvik.exe"));

    // A refused definition falls back to the command line; no definition file is ever written.
    m.runner.calls.clear();
    m.runner.respond = [](const std::string& line) { return platform::RunOutput{line.rfind("register_task", 0) != 0, ""}; };
    EXPECT_TRUE(create_autostart_task(m.platform, "C:\\A&B\\orvik.exe"));
    EXPECT_EQ(m.runner.calls, (std::vector<std::string>{"register_task Orvik Cleaner", fallback}));
    m.runner.respond = [](const std::string&) { return platform::RunOutput{false, ""}; };
    EXPECT_FALSE(create_autostart_task(m.platform, "C:\\x.exe"));
    EXPECT_TRUE(m.fs.files().empty());
}

TEST(AutostartTask, RepairUpgradesOnlyOurOldTask) {
    struct Case {
        const char* name;
        platform::RunOutput query;
        size_t expected_calls;
    };
    const std::string exe = "C:\\Program Files\\Orvik Cleaner\\orvik-cleaner.exe";
    const Case cases[] = {
        {"no task", {false, ""}, 1},
        {"current", {true, "<Command>" + exe + "</Command><ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"}, 1},
        {"another program", {true, "<Command>C:\\Other\\orvik-cleaner.exe</Command>"}, 1},
        {"ours, old form", {true, "<Command>c:\\program files\\orvik cleaner\\ORVIK-CLEANER.exe</Command>"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform m;
        m.runner.respond = [&](const std::string& line) {
            return line.find("/Query") != std::string::npos ? c.query : platform::RunOutput{true, ""};
        };
        repair_autostart_task(m.platform);
        EXPECT_EQ(m.runner.calls.size(), c.expected_calls);
    }
}

}  // namespace
}  // namespace orvik::autostart
