#include <gtest/gtest.h>

#include "platform/reg_file.h"
#include "support/test_machine.h"

namespace orvik::testing {
namespace {

using platform::RegRoot;
using platform::RegValue;
using platform::RegView;

constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services\\";

TEST(PosixRunner, ScChangesStartTypesAndStates) {
    TestMachine m;
    m.add_service("Spooler", 2, 0, true);
    auto& run = m.platform().runner;
    auto start_of = [&](const char* name) {
        auto v = m.registry().value(RegRoot::LocalMachine, std::string(kServices) + name, "Start", RegView::Native64);
        return v.ok() ? *v->dword() : 99u;
    };
    auto delayed_of = [&](const char* name) {
        auto v = m.registry().value(RegRoot::LocalMachine, std::string(kServices) + name, "DelayedAutostart",
                                    RegView::Native64);
        return v.ok() ? *v->dword() : 0u;
    };
    struct Case {
        std::vector<std::string> args;
        bool ok;
        uint32_t start;
        uint32_t delayed;
    };
    const Case cases[] = {
        {{"config", "Spooler", "start=", "disabled"}, true, 4, 0},
        {{"config", "Spooler", "start=", "delayed-auto"}, true, 2, 1},
        {{"config", "Spooler", "start=", "auto"}, true, 2, 0},
        {{"config", "Spooler", "start=", "demand"}, true, 3, 0},
        {{"config", "Spooler", "start=", "sometimes"}, false, 3, 0},
        {{"config", "Spooler", "start=demand"}, false, 3, 0},
        {{"config", "NoSuchService", "start=", "auto"}, false, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[3 % c.args.size()] + " " + c.args[1]);
        EXPECT_EQ(run.run_hidden("sc", c.args).ok, c.ok);
        EXPECT_EQ(start_of("Spooler"), c.start);
        EXPECT_EQ(delayed_of("Spooler"), c.delayed);
    }
    auto list_running = [&] {
        auto services = m.platform().services.list();
        for (const auto& s : *services)
            if (s.name == "Spooler") return s.running;
        ADD_FAILURE() << "Spooler not listed";
        return false;
    };
    EXPECT_TRUE(list_running());
    EXPECT_FALSE(run.run_hidden("sc", {"start", "Spooler"}).ok);  // already running
    EXPECT_TRUE(run.run_hidden("sc", {"stop", "Spooler"}).ok);
    EXPECT_FALSE(list_running());
    EXPECT_NE(run.run_hidden("sc", {"query", "Spooler"}).out.find("STOPPED"), std::string::npos);
    EXPECT_FALSE(run.run_hidden("sc", {"stop", "Spooler"}).ok);
    ASSERT_TRUE(run.run_hidden("sc", {"config", "Spooler", "start=", "disabled"}).ok);
    EXPECT_FALSE(run.run_hidden("sc", {"start", "Spooler"}).ok);  // disabled
    ASSERT_TRUE(run.run_hidden("sc", {"config", "Spooler", "start=", "demand"}).ok);
    EXPECT_TRUE(run.run_hidden("sc", {"start", "Spooler"}).ok);
    EXPECT_TRUE(list_running());
    EXPECT_EQ(m.runs("sc").size(), 15u);
}

TEST(PosixRunner, RegExportWritesTheKeyInTheAskedView) {
    TestMachine m;
    m.set_reg(RegRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegValue::string("Path", "64"), RegView::Native64);
    m.set_reg(RegRoot::LocalMachine, "SOFTWARE\\Vendor\\App\\Sub", RegValue::dword_value("n", 1), RegView::Native64);
    m.set_reg(RegRoot::LocalMachine, "SOFTWARE\\Vendor\\App", RegValue::string("Path", "32"), RegView::Wow64_32);
    auto& run = m.platform().runner;
    ASSERT_TRUE(run.run_hidden("reg", {"export", "HKLM\\SOFTWARE\\Vendor\\App", "C:\\b\\0.reg", "/y", "/reg:64"}).ok == false);
    m.add_dir("C:\\b");
    ASSERT_TRUE(run.run_hidden("reg", {"export", "HKLM\\SOFTWARE\\Vendor\\App", "C:\\b\\0.reg", "/y", "/reg:64"}).ok);
    ASSERT_TRUE(run.run_hidden("reg", {"export", "HKEY_LOCAL_MACHINE\\Software\\Vendor\\App", "C:\\b\\1.reg", "/y", "/reg:32"}).ok);
    EXPECT_FALSE(run.run_hidden("reg", {"export", "HKLM\\SOFTWARE\\Vendor\\App", "C:\\b\\1.reg", "/reg:32"}).ok);
    EXPECT_FALSE(run.run_hidden("reg", {"export", "HKCU\\Software\\Missing", "C:\\b\\2.reg", "/y"}).ok);
    EXPECT_FALSE(m.exists("C:\\b\\2.reg"));

    std::string file64 = m.read("C:\\b\\0.reg");
    ASSERT_EQ(file64.substr(0, 2), "\xFF\xFE");
    auto blocks = platform::regfile::parse(file64);
    ASSERT_TRUE(blocks.ok());
    ASSERT_EQ(blocks->size(), 2u);
    EXPECT_EQ((*blocks)[0].key, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App");
    EXPECT_EQ((*blocks)[0].values[0].text(), "64");
    EXPECT_EQ((*blocks)[1].key, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App\\Sub");
    auto blocks32 = platform::regfile::parse(m.read("C:\\b\\1.reg"));
    ASSERT_TRUE(blocks32.ok());
    ASSERT_EQ(blocks32->size(), 1u);
    EXPECT_EQ((*blocks32)[0].values[0].text(), "32");
}

TEST(PosixRunner, SchtasksCreatesQueriesAndDeletes) {
    TestMachine m;
    auto& run = m.platform().runner;
    const std::vector<std::string> query = {"/Query", "/TN", "Orvik Cleaner"};
    const std::vector<std::string> query_xml = {"/Query", "/TN", "Orvik Cleaner", "/XML"};
    EXPECT_FALSE(run.run_hidden("schtasks", query).ok);
    std::string definition = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\">\n"
                             "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n</Task>\n";
    m.add_file("C:\\t.xml", platform::regfile::encode_file(definition));
    const std::vector<std::string> create = {"/Create", "/TN", "Orvik Cleaner", "/XML", "C:\\t.xml", "/F"};
    ASSERT_TRUE(run.run_hidden("schtasks", create).ok);
    EXPECT_TRUE(run.run_hidden("schtasks", query).ok);
    EXPECT_EQ(run.run_hidden("schtasks", query_xml).out, definition);
    EXPECT_FALSE(run.run_hidden("schtasks", {"/Create", "/TN", "Orvik Cleaner", "/XML", "C:\\t.xml"}).ok);
    EXPECT_FALSE(run.run_hidden("schtasks", {"/Create", "/TN", "Other", "/XML", "C:\\missing.xml", "/F"}).ok);

    // The command-line form: the exported definition has the default time limit and the command.
    const std::vector<std::string> fallback = {"/Create", "/TN", "Orvik Cleaner", "/TR",
                                               "\"C:\\Program Files\\Orvik\\o.exe\" --autostart",
                                               "/SC", "ONLOGON", "/RL", "HIGHEST", "/F"};
    ASSERT_TRUE(run.run_hidden("schtasks", fallback).ok);
    std::string xml = run.run_hidden("schtasks", query_xml).out;
    EXPECT_EQ(xml.find("<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"), std::string::npos);
    EXPECT_NE(xml.find("<Command>C:\\Program Files\\Orvik\\o.exe</Command>"), std::string::npos);
    EXPECT_NE(xml.find("<Arguments>--autostart</Arguments>"), std::string::npos);

    EXPECT_FALSE(run.run_hidden("schtasks", {"/Delete", "/TN", "Orvik Cleaner"}).ok);  // no /F
    EXPECT_TRUE(run.run_hidden("schtasks", {"/Delete", "/TN", "orvik cleaner", "/F"}).ok);
    EXPECT_FALSE(run.run_hidden("schtasks", query).ok);
    EXPECT_FALSE(run.run_hidden("schtasks", {"/Delete", "/TN", "Orvik Cleaner", "/F"}).ok);
}

TEST(PosixRunner, OtherToolsAndInjectedFailures) {
    TestMachine m;
    auto& run = m.platform().runner;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        bool ok;
    };
    const Case cases[] = {
        {"ipconfig", {"/flushdns"}, true},
        {"ipconfig", {"/bogus"}, false},
        {"shutdown", {"/a"}, false},
        {"shutdown", {"/s", "/t", "120"}, true},
        {"shutdown", {"/r", "/t", "60"}, false},  // one is pending
        {"shutdown", {"/a"}, true},
        {"shutdown", {"/r", "/t", "x"}, false},
        {"taskkill", {"/f", "/im", "explorer.exe"}, true},
        {"taskkill", {"/f", "/im", "explorer.exe"}, false},
        {"wevtutil", {"el"}, true},
        {"wevtutil", {"cl", "Application"}, true},
        {"wevtutil", {"cl", "NoSuchLog"}, false},
        {"notepad", {"x"}, false},
        {"cmd", {"/c", "echo"}, false},
        {"sc", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + (c.args.empty() ? "" : c.args[0]));
        EXPECT_EQ(run.run_hidden(c.program, c.args).ok, c.ok);
    }
    Json state = m.state();
    EXPECT_EQ(state["dns_flushes"], 1);
    EXPECT_TRUE(state["shutdown"].is_null());
    EXPECT_EQ(state["processes"], Json::array());
    EXPECT_EQ(state["cleared_logs"], Json::array({"Application"}));

    EXPECT_TRUE(run.spawn_detached("C:\\Windows\\explorer.exe", {}));
    EXPECT_FALSE(run.spawn_detached("C:\\Windows\\nothing.exe", {}));
    EXPECT_EQ(m.state()["processes"], Json::array({"explorer.exe"}));

    m.fail_tool("ipconfig /flush");
    EXPECT_FALSE(run.run_hidden("ipconfig", {"/flushdns"}).ok);
    EXPECT_EQ(m.state()["dns_flushes"], 1);

    m.add_event("Microsoft-Windows-Diagnostics-Performance/Operational",
                "<Event><System><EventID>100</EventID></System><EventData><Data Name='BootTime'>12000</Data></EventData></Event>");
    auto boot = run.run_hidden("wevtutil", {"qe", "Microsoft-Windows-Diagnostics-Performance/Operational",
                                            "/q:*[System[(EventID=100)]]", "/c:1", "/rd:true", "/f:xml"});
    EXPECT_TRUE(boot.ok);
    EXPECT_NE(boot.out.find("Name='BootTime'>12000"), std::string::npos);
}

TEST(PosixRunner, RegisteredTasksAreTheSchedulersOwn) {
    TestMachine m;
    auto& run = m.platform().runner;
    std::string definition = "<Task version=\"1.2\"><ExecutionTimeLimit>PT0S</ExecutionTimeLimit></Task>\n";
    ASSERT_TRUE(run.register_task("Orvik Cleaner", definition).ok());
    EXPECT_EQ(run.run_hidden("schtasks", {"/Query", "/TN", "Orvik Cleaner", "/XML"}).out, definition);
    EXPECT_FALSE(run.register_task("Orvik Cleaner", "not a definition").ok());
    m.fail_tool("register_task Orvik");
    EXPECT_FALSE(run.register_task("Orvik Cleaner", definition).ok());
    Json log = m.state()["registrations"];
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0]["ok"], true);
    EXPECT_EQ(log[2]["ok"], false);
}

}  // namespace
}  // namespace orvik::testing
