// The sign-in task registered through the Task Scheduler's COM interface, under Wine or Windows.
#include <gtest/gtest.h>

#include "autostart/autostart.h"
#include "platform/win32/services_win32.h"
#include "win32_test_util.h"

namespace orvik::platform::win32 {
namespace {

TEST(TaskSchedulerWin32, RegistersADefinitionGivenAsText) {
    const std::string name = "Orvik Cleaner test task";
    auto env = make_env();
    auto user = autostart::autostart_user_id(*env);
    ASSERT_TRUE(user);
    std::string xml = autostart::autostart_task_xml(*user, "C:\\windows\\system32\\notepad.exe");
    auto runner = make_process_runner();
    Status registered = runner->register_task(name, xml);
    if (!registered.ok() && testing::running_under_wine())
        GTEST_SKIP() << "Wine's Task Scheduler refused the registration: " << registered.error().text();
    ASSERT_TRUE(registered.ok()) << registered.error().text();
    auto query = runner->run_hidden("schtasks", {"/Query", "/TN", name, "/XML"});
    if (testing::running_under_wine()) {
        // Wine's schtasks exports nothing; its scheduler keeps the definition as a file.
        auto stored = make_file_system()->read_file("C:\\windows\\system32\\tasks\\" + name);
        ASSERT_TRUE(stored.ok()) << stored.error().text();
        // Wine writes the definition again in its own words (UTF-8), keeping our description.
        EXPECT_NE(stored->find("Starts Orvik Cleaner when you sign in."), std::string::npos) << stored->substr(0, 300);
    } else {
        ASSERT_TRUE(query.ok);
        EXPECT_NE(query.out.find("PT0S"), std::string::npos) << query.out;
    }
    (void)runner->run_hidden("schtasks", {"/Delete", "/TN", name, "/F"});
    // A definition that is not one is refused, not half registered.
    EXPECT_FALSE(runner->register_task(name, "<not-a-task/>").ok());
}

}  // namespace
}  // namespace orvik::platform::win32
