// Startup entries, services and right-click menu entries against the real registry (under Wine on
// the build machine). Every test uses names of its own: tests may run at once in one prefix.
#include "win32_test_util.h"

#include "optimizer/context_menu.h"
#include "optimizer/services.h"
#include "optimizer/startup.h"

namespace orvik::optimizer {
namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;
using platform::RegView;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class Win32Optimizer : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& undo : cleanup) undo();
    }
    const std::string name = std::string("OrvikTest_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::unique_ptr<platform::PlatformServices> services = platform::make_platform();
    platform::Platform& platform = services->platform();
    platform::Registry& registry = platform.registry;
    std::vector<std::function<void()>> cleanup;
};

TEST_F(Win32Optimizer, StartupEntriesAreSwitchedThroughTheirApprovalValue) {
    std::string approved = std::string(kApprovedKey) + "\\Run32";
    cleanup.push_back([=, this] {
        (void)registry.delete_value(RegRoot::LocalMachine, kRun, name, RegView::Wow64_32);
        (void)registry.delete_value(RegRoot::LocalMachine, approved, name, RegView::Native64);
    });
    ASSERT_TRUE(registry.set_value(RegRoot::LocalMachine, kRun,
                                   RegValue::string(name, "\"C:\\Program Files (x86)\\T\\t.exe\" -s"), RegView::Wow64_32)
                    .ok());
    auto find = [&]() -> std::optional<StartupItem> {
        for (auto& item : list_startup_items(platform))
            if (item.id == "machine32::" + name) return item;
        return std::nullopt;
    };
    auto listed = find();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->enabled);
    EXPECT_EQ(listed->exe, "C:\\Program Files (x86)\\T\\t.exe");

    ASSERT_TRUE(startup_set(platform, "machine32::" + name, false).ok());
    auto value = registry.value(RegRoot::LocalMachine, approved, name, RegView::Native64);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(value->type, RegType::Binary);
    ASSERT_EQ(value->data.size(), 12u);
    EXPECT_EQ(value->data[0], 3);
    EXPECT_FALSE(find()->enabled);
    ASSERT_TRUE(startup_set(platform, "machine32::" + name, true).ok());
    EXPECT_EQ(registry.value(RegRoot::LocalMachine, approved, name, RegView::Native64)->data,
              approval_value(true, 0));
    EXPECT_TRUE(find()->enabled);
}

TEST_F(Win32Optimizer, ServicesAreReadFromTheServicesKeyAndDriversAreRefused) {
    std::string service = std::string(kServicesKey) + "\\" + name;
    std::string driver = service + "Drv";
    cleanup.push_back([=, this] {
        (void)registry.delete_tree(RegRoot::LocalMachine, service, RegView::Native64);
        (void)registry.delete_tree(RegRoot::LocalMachine, driver, RegView::Native64);
    });
    for (const auto& value : {RegValue::dword_value("Type", 0x10), RegValue::dword_value("Start", 2),
                              RegValue::dword_value("DelayedAutostart", 1),
                              RegValue::string("ImagePath", "\"C:\\Program Files\\S\\s.exe\" /svc", RegType::ExpandSz),
                              RegValue::string("DisplayName", "Orvik test service")})
        ASSERT_TRUE(registry.set_value(RegRoot::LocalMachine, service, value, RegView::Native64).ok());
    for (const auto& value : {RegValue::dword_value("Type", 1), RegValue::dword_value("Start", 0),
                              RegValue::string("ImagePath", "System32\\drivers\\x.sys", RegType::ExpandSz)})
        ASSERT_TRUE(registry.set_value(RegRoot::LocalMachine, driver, value, RegView::Native64).ok());

    bool found = false;
    for (const auto& item : list_services(platform)) {
        EXPECT_NE(item.name, name + "Drv");
        if (item.name != name) continue;
        found = true;
        EXPECT_EQ(item.display, "Orvik test service");
        EXPECT_EQ(item.start, "delayed");
        EXPECT_EQ(item.exe, "C:\\Program Files\\S\\s.exe");
        EXPECT_FALSE(item.system);
        EXPECT_FALSE(item.running);
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(is_listed_service(registry, name));
    EXPECT_EQ(change_service_start(platform, name + "Drv", "disabled").error().text(), "failed");
    EXPECT_EQ(registry.value(RegRoot::LocalMachine, driver, "Start", RegView::Native64)->dword(), 0u);
}

TEST_F(Win32Optimizer, VerbsAndHandlersAreHiddenAndShown) {
    std::string verb = "Directory\\shell\\" + name;
    std::string clsid = "{0A1B2C3D-0000-4000-8000-" + std::string(name.size() % 2 ? "0000000000A1" : "0000000000B2") + "}";
    // Only a handler the list shows can be blocked: one registered under a menu root.
    std::string handler = "Directory\\shellex\\ContextMenuHandlers\\" + name;
    cleanup.push_back([=, this] {
        (void)registry.delete_tree(RegRoot::ClassesRoot, verb, RegView::Native64);
        (void)registry.delete_tree(RegRoot::ClassesRoot, handler, RegView::Native64);
        (void)registry.delete_value(RegRoot::LocalMachine, kBlockedKey, clsid, RegView::Native64);
    });
    ASSERT_TRUE(registry.set_value(RegRoot::ClassesRoot, handler, RegValue::string("", clsid), RegView::Native64).ok());
    ASSERT_TRUE(registry.set_value(RegRoot::ClassesRoot, verb + "\\command", RegValue::string("", "t.exe \"%1\""),
                                   RegView::Native64)
                    .ok());
    ASSERT_TRUE(registry.set_value(RegRoot::ClassesRoot, verb, RegValue::string("MUIVerb", "&Orvik test"), RegView::Native64).ok());

    ASSERT_TRUE(menu_set(platform, "verb::" + verb, false).ok());
    auto hidden = registry.value(RegRoot::ClassesRoot, verb, "LegacyDisable", RegView::Native64);
    ASSERT_TRUE(hidden.ok());
    EXPECT_EQ(hidden->data, std::string(2, '\0'));
    bool found = false;
    for (const auto& item : list_menu_items(platform))
        if (item.id == "verb::" + verb) {
            found = true;
            EXPECT_EQ(item.name, "Orvik test");
            EXPECT_EQ(item.scope, "folder");
            EXPECT_FALSE(item.enabled);
        }
    EXPECT_TRUE(found);
    ASSERT_TRUE(menu_set(platform, "verb::" + verb, true).ok());
    EXPECT_FALSE(registry.value(RegRoot::ClassesRoot, verb, "LegacyDisable", RegView::Native64).ok());

    auto missing = menu_set(platform, "verb::Drive\\shell\\" + name, false);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().text().find("(os error 2)"), std::string::npos) << missing.error().text();
    EXPECT_FALSE(registry.key_exists(RegRoot::ClassesRoot, "Drive\\shell\\" + name, RegView::Native64));

    ASSERT_TRUE(menu_set(platform, "handler::" + clsid, false).ok());
    auto blocked = registry.value(RegRoot::LocalMachine, kBlockedKey, clsid, RegView::Native64);
    ASSERT_TRUE(blocked.ok());
    EXPECT_EQ(blocked->text(), "Orvik Cleaner");
    EXPECT_EQ(blocked->data.size(), 28u);
    ASSERT_TRUE(menu_set(platform, "handler::" + clsid, true).ok());
    EXPECT_FALSE(registry.value(RegRoot::LocalMachine, kBlockedKey, clsid, RegView::Native64).ok());
}

TEST_F(Win32Optimizer, TheSessionOfThisProcessIsKnown) { EXPECT_TRUE(platform.runner.current_session().has_value()); }

}  // namespace
}  // namespace orvik::optimizer
