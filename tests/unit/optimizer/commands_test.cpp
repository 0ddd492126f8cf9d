// The optimizer's commands through the command table, and the Explorer restart, on a simulated machine.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/command_registration.h"
#include "optimizer/explorer.h"
#include "optimizer/startup.h"
#include "support/test_machine.h"
#include "unit/app_support/call.h"

namespace orvik::optimizer {
namespace {

using platform::RegRoot;
using platform::RegView;
using testing::TestMachine;

class OptimizerCommands : public ::testing::Test {
protected:
    OptimizerCommands() { register_commands(table); }
    bridge::Outcome call(std::string_view name, const Json& args = Json::object()) {
        return testing::call_command(table, app, name, args);
    }
    TestMachine m;
    testing::RecordingHost host;
    app::AppState state;
    bridge::Pools pools;
    app::App app{m.platform(), host, state, pools};
    bridge::CommandTable table;
};

TEST_F(OptimizerCommands, ReplyNullOrTheErrorText) {
    m.add_service("Spooler", 2, 0, true);
    // Switching acts only on entries the lists show: a Run entry and a verb with a command.
    m.set_reg(RegRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
              platform::RegValue::string("Tool", "C:\\tool.exe"));
    m.set_reg(RegRoot::ClassesRoot, "Directory\\shell\\git\\command", platform::RegValue::string("", "git.exe \"%V\""));
    struct Case {
        const char* command;
        Json args;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"startup_set", {{"id", "user::Tool"}, {"enabled", false}}, std::nullopt},
        {"startup_set", {{"id", "Tool"}, {"enabled", false}}, "bad id"},
        {"startup_set", {{"id", "user::Tool"}}, "invalid args `enabled` for command `startup_set`: command startup_set missing required key enabled"},
        {"menu_set", {{"id", "verb::Directory\\shell\\git"}, {"enabled", false}}, std::nullopt},
        {"menu_set", {{"id", "verb::Directory\\shell\\"}, {"enabled", false}}, "bad id"},
        {"service_set_start", {{"name", "Spooler"}, {"start", "manual"}}, std::nullopt},
        {"service_set_start", {{"name", "Spooler"}, {"start", "boot"}}, "bad mode"},
        {"service_control", {{"name", "RpcSs"}, {"run", false}}, "protected"},
        {"service_control", {{"name", "Nothing"}, {"run", true}}, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + c.args.dump());
        auto outcome = call(c.command, c.args);
        EXPECT_EQ(outcome.ok(), !c.error);
        if (c.error) EXPECT_EQ(outcome.error(), *c.error);
        else EXPECT_TRUE(outcome.value().is_null());
    }
    for (const char* list : {"startup_list", "services_list", "menu_list"}) {
        auto outcome = call(list);
        ASSERT_TRUE(outcome.ok()) << list;
        EXPECT_TRUE(outcome.value().is_array()) << list;
    }
    // Switching writes only the approval value; the entry itself stays as it was.
    auto approved = m.registry().value(RegRoot::CurrentUser, std::string(kApprovedKey) + "\\Run", "Tool", RegView::Native64);
    ASSERT_TRUE(approved.ok());
    EXPECT_EQ(approved->data[0], 3);
}

TEST(ExplorerRestart, EndsOnlyThisSessionsExplorerAndStartsANewOne) {
    TestMachine m;
    m.set_config("session_id", 3);
    m.set_processes({"explorer.exe", "notepad.exe"});
    m.machine().update_state([](Json& state) {
        state["other_sessions"] = Json::array({{{"image", "explorer.exe"}, {"session", 1}}});
    });
    EXPECT_EQ(restart_explorer_blocking(m.platform(), std::chrono::milliseconds(0)), ExplorerRestart::Restarted);

    auto runs = m.runs("taskkill");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]["args"], Json({"/f", "/fi", "SESSION eq 3", "/im", "explorer.exe"}));
    EXPECT_EQ(runs[0]["ok"], true);
    Json state = m.state();
    EXPECT_EQ(state["other_sessions"], Json::array({{{"image", "explorer.exe"}, {"session", 1}}}));
    EXPECT_EQ(state["processes"], Json({"notepad.exe", "explorer.exe"}));
    ASSERT_EQ(state["spawned"].size(), 1u);
    EXPECT_EQ(state["spawned"][0]["program"], "C:\\Windows\\explorer.exe");
    EXPECT_EQ(state["spawned"][0]["started"], true);

}

// Explorer is started again only when it was ended: beside a running one, explorer.exe opens
// one more folder window. The reply says which way it went.
TEST(ExplorerRestart, StartsAgainOnlyWhatWasEndedAndSaysSo) {
    struct Row {
        const char* name;
        std::vector<std::string> processes;
        bool taskkill_fails;
        ExplorerRestart expected;
        size_t spawned;
    };
    const Row rows[] = {
        {"ended", {"explorer.exe"}, false, ExplorerRestart::Restarted, 1},
        {"taskkill refused", {"explorer.exe"}, true, ExplorerRestart::NotEnded, 0},
        {"none of this session's", {}, false, ExplorerRestart::NotEnded, 0},
    };
    for (const Row& row : rows) {
        TestMachine m;
        m.set_processes(row.processes);
        if (row.taskkill_fails) m.fail_tool("taskkill");
        EXPECT_EQ(restart_explorer_blocking(m.platform(), std::chrono::milliseconds(0)), row.expected) << row.name;
        EXPECT_EQ(m.state().value("spawned", Json::array()).size(), row.spawned) << row.name;
    }
}

TEST_F(OptimizerCommands, RestartExplorerRepliesWhatHappened) {
    m.set_processes({"explorer.exe"});
    m.fail_tool("taskkill");
    auto outcome = call("restart_explorer");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value(), "notEnded");
    EXPECT_FALSE(m.state().contains("spawned"));
}

}  // namespace
}  // namespace orvik::optimizer
