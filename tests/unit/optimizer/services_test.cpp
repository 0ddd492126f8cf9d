#include "optimizer/services.h"

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace orvik::optimizer {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using platform::RegView;
using testing::TestMachine;

const std::string kServices = std::string(kServicesKey) + "\\";

TEST(ServiceStartType, FromStartAndDelayedValues) {
    struct Case {
        std::optional<uint32_t> start, delayed;
        const char* word;
    };
    const Case cases[] = {
        {0, {}, "boot"},       {1, {}, "boot"},     {5, {}, "boot"},         {2, 1, "delayed"},
        {2, 0, "auto"},        {2, 2, "auto"},      {2, {}, "auto"},         {3, 1, "manual"},
        {{}, {}, "manual"},    {4, {}, "disabled"},
    };
    for (const auto& c : cases) EXPECT_EQ(start_type(c.start, c.delayed), c.word);
    EXPECT_EQ(sc_start_mode("auto"), "auto");
    EXPECT_EQ(sc_start_mode("delayed"), "delayed-auto");
    EXPECT_EQ(sc_start_mode("manual"), "demand");
    EXPECT_EQ(sc_start_mode("disabled"), "disabled");
    for (const char* bad : {"Auto", "boot", "demand", "", "delayed-auto"}) EXPECT_FALSE(sc_start_mode(bad)) << bad;
}

TEST(ProtectedServices, MatchTheWholeNameInAnyAsciiCase) {
    for (const char* name : {"EventLog", "eventlog", "RPCSS", "WinDefend", "wscsvc", "appinfo"})
        EXPECT_TRUE(is_protected_service(name)) << name;
    for (const char* name : {"eventlog ", " rpcss", "Spooler", "", "eventlog2"}) EXPECT_FALSE(is_protected_service(name)) << name;
}

TEST(ServiceExe, ReplacesTheSystemRootAndTellsSystemFolders) {
    struct Case {
        const char* image;
        const char* exe;
        bool system;
    };
    const Case cases[] = {
        {"%SystemRoot%\\System32\\svchost.exe -k netsvcs", "c:\\windows\\System32\\svchost.exe", true},
        {"%systemroot%\\system32\\spoolsv.exe", "c:\\windows\\system32\\spoolsv.exe", true},
        {"\"C:\\Program Files\\Vendor\\svc.exe\" /run", "C:\\Program Files\\Vendor\\svc.exe", false},
        {"\\SystemRoot\\System32\\drivers\\x.sys", "\\SystemRoot\\System32\\drivers\\x.sys", true},
        {"system32\\DRIVERS\\y.sys", "system32\\DRIVERS\\y.sys", true},
        {"%windir%\\system32\\svchost.exe -k x", "%windir%\\system32\\svchost.exe", false},
        {"C:\\WINDOWS\\explorer.exe", "C:\\WINDOWS\\explorer.exe", true},
    };
    for (const auto& c : cases) {
        std::string exe = service_exe(c.image, "c:\\windows");
        EXPECT_EQ(exe, c.exe) << c.image;
        EXPECT_EQ(is_system_exe(exe, "c:\\windows"), c.system) << c.image;
    }
    // Without WINDIR every path starts with the empty replacement.
    EXPECT_TRUE(is_system_exe("D:\\app.exe", ""));
}

class Services : public ::testing::Test {
protected:
    Services() {
        m.add_service("Spooler", 2, 0, true, "%SystemRoot%\\System32\\spoolsv.exe");
        m.add_service("EventLog", 2, 0, true);
        m.add_service("Vendor", 4, 0, false, "\"C:\\Program Files\\Vendor\\svc.exe\"");
        m.set_reg(RegRoot::LocalMachine, kServices + "Vendor", RegValue::string("DisplayName", "Vendor Updater"));
        m.set_reg(RegRoot::LocalMachine, kServices + "Vendor", RegValue::string("Description", "@vendor.dll,-1"));
        m.set_indirect_string("@vendor.dll,-1", "Keeps Vendor up to date.");
        // Not Win32 services: a kernel driver, a key without an image path, a binary image path.
        m.set_reg(RegRoot::LocalMachine, kServices + "disk", RegValue::dword_value("Type", 1));
        m.set_reg(RegRoot::LocalMachine, kServices + "disk", RegValue::dword_value("Start", 0));
        m.set_reg(RegRoot::LocalMachine, kServices + "disk", RegValue::string("ImagePath", "System32\\drivers\\disk.sys"));
        m.set_reg(RegRoot::LocalMachine, kServices + "NoImage", RegValue::dword_value("Type", 0x10));
        m.set_reg(RegRoot::LocalMachine, kServices + "BinImage", RegValue::dword_value("Type", 0x10));
        m.set_reg(RegRoot::LocalMachine, kServices + "BinImage", RegValue::binary("ImagePath", "ab"));
    }
    std::vector<Json> sc_runs() { return m.runs("sc"); }
    uint32_t start_of(std::string_view name) {
        auto value = m.registry().value(RegRoot::LocalMachine, kServices + std::string(name), "Start", RegView::Native64);
        return value.ok() ? value->dword().value_or(99) : 99;
    }
    TestMachine m;
};

TEST_F(Services, ListsWin32ServicesSortedByDisplayName) {
    m.set_reg(RegRoot::LocalMachine, kServices + "Interactive", RegValue::dword_value("Type", 0x110));
    m.set_reg(RegRoot::LocalMachine, kServices + "Interactive", RegValue::string("ImagePath", "C:\\i.exe"));
    m.set_reg(RegRoot::LocalMachine, kServices + "Interactive", RegValue::string("DisplayName", "@missing.dll,-5"));
    m.set_reg(RegRoot::LocalMachine, kServices + "Interactive", RegValue::dword_value("Start", 1));
    // The service manager spells the name differently from the registry.
    m.machine().update_state([](Json& state) { state["services"] = {{"SPOOLER", {{"running", true}}}}; });

    // The standard machine brings services of its own; these are the test's, in list order.
    std::vector<ServiceItem> items;
    for (auto& item : list_services(m.platform()))
        if (item.name == "Interactive" || item.name == "EventLog" || item.name == "Spooler" || item.name == "Vendor")
            items.push_back(item);
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.name);
    ASSERT_EQ(names, (std::vector<std::string>{"Interactive", "EventLog", "Spooler", "Vendor"}));
    EXPECT_EQ(items[0].display, "");
    EXPECT_EQ(items[0].start, "boot");
    EXPECT_EQ(items[1].is_protected, true);
    EXPECT_EQ(items[2].running, true);
    EXPECT_EQ(items[2].exe, "c:\\windows\\System32\\spoolsv.exe");
    EXPECT_TRUE(items[2].system);
    EXPECT_EQ(items[3].display, "Vendor Updater");
    EXPECT_EQ(items[3].description, "Keeps Vendor up to date.");
    EXPECT_EQ(items[3].start, "disabled");
    EXPECT_FALSE(items[3].system);
    EXPECT_EQ(service_item_json(items[3]).dump(),
              R"({"name":"Vendor","display":"Vendor Updater","description":"Keeps Vendor up to date.","running":false,)"
              R"("start":"disabled","exe":"C:\\Program Files\\Vendor\\svc.exe","system":false,"protected":false})");
}

TEST_F(Services, ChangesTheStartTypeThroughScWithExactArguments) {
    ASSERT_TRUE(change_service_start(m.platform(), "Vendor", "delayed").ok());
    EXPECT_EQ(start_of("Vendor"), 2u);
    ASSERT_TRUE(change_service_start(m.platform(), "Spooler", "manual").ok());
    EXPECT_EQ(start_of("Spooler"), 3u);
    auto runs = sc_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["args"], Json({"config", "Vendor", "start=", "delayed-auto"}));
    EXPECT_EQ(runs[1]["args"], Json({"config", "Spooler", "start=", "demand"}));
}

TEST_F(Services, RefusesBeforeScRuns) {
    struct Case {
        const char* name;
        const char* start;
        const char* error;
    };
    const Case cases[] = {
        {"eventLOG", "auto", "protected"},  {"EventLog", "boot", "protected"}, {"Spooler", "Auto", "bad mode"},
        {"Spooler", "boot", "bad mode"},     {"disk", "disabled", "failed"},    {"NoImage", "manual", "failed"},
        {"BinImage", "manual", "failed"},    {"Nothing", "manual", "failed"},   {"", "manual", "failed"},
        {"Vendor\\Enum", "disabled", "failed"},
    };
    for (const auto& c : cases) {
        auto status = change_service_start(m.platform(), c.name, c.start);
        ASSERT_FALSE(status.ok()) << c.name;
        EXPECT_EQ(status.error().text(), c.error) << c.name;
    }
    std::string with_nul("Vendor\0x", 8);
    EXPECT_EQ(control_service(m.platform(), with_nul, true).error().text(), "failed");
    EXPECT_EQ(control_service(m.platform(), "disk", false).error().text(), "failed");
    EXPECT_EQ(control_service(m.platform(), "EVENTLOG", false).error().text(), "protected");
    EXPECT_TRUE(sc_runs().empty());
    EXPECT_EQ(start_of("disk"), 0u);
}

TEST_F(Services, StartsAnyListedServiceAndStopsUnprotectedOnes) {
    m.machine().update_state([](Json& state) { state["services"]["EventLog"]["running"] = false; });
    ASSERT_TRUE(control_service(m.platform(), "EventLog", true).ok());
    ASSERT_TRUE(control_service(m.platform(), "Spooler", false).ok());
    auto runs = sc_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["args"], Json({"start", "EventLog"}));
    EXPECT_EQ(runs[1]["args"], Json({"stop", "Spooler"}));
    auto items = list_services(m.platform());
    for (const auto& item : items) {
        if (item.name == "EventLog") {
            EXPECT_TRUE(item.running);
        }
        if (item.name == "Spooler") {
            EXPECT_FALSE(item.running);
        }
    }
    // A disabled service does not start: sc fails and so does the command.
    EXPECT_EQ(control_service(m.platform(), "Vendor", true).error().text(), "failed");
}

TEST_F(Services, ProtectionAndScGoByTheNameTheRegistryStores) {
    m.add_service("WinDefend", 2, 0, false);
    // Spellings the simulated registry folds onto a stored key: U+0130 (capital I with dot)
    // and a different case; protection and sc see the stored name.
    const std::string dotted = "W\u0130nDefend";
    EXPECT_EQ(listed_service_name(m.registry(), dotted), std::optional<std::string>("WinDefend"));
    EXPECT_EQ(change_service_start(m.platform(), dotted, "disabled").error().text(), "protected");
    EXPECT_EQ(control_service(m.platform(), dotted, false).error().text(), "protected");
    EXPECT_EQ(control_service(m.platform(), "W\u0130NDEFEND", false).error().text(), "protected");
    EXPECT_EQ(start_of("WinDefend"), 2u);
    EXPECT_TRUE(sc_runs().empty());

    ASSERT_TRUE(change_service_start(m.platform(), "SPOOLER", "manual").ok());
    ASSERT_TRUE(control_service(m.platform(), dotted, true).ok());
    auto runs = sc_runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["args"], Json({"config", "Spooler", "start=", "demand"}));
    EXPECT_EQ(runs[1]["args"], Json({"start", "WinDefend"}));
}

}  // namespace
}  // namespace orvik::optimizer
