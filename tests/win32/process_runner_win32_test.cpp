#include "win32_test_util.h"

#include <shellapi.h>

#include "platform/win32/services_win32.h"

#include <atomic>
#include <thread>

namespace orvik::platform::win32 {
namespace {

TEST(Win32Process, QuotesArgumentsByTheWindowsRules) {
    struct Case {
        const char* argument;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\path\\", "C:\\path\\"},                     // no space: left alone
        {"C:\\my path\\", "\"C:\\my path\\\\\""},         // trailing backslash doubled before the quote
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},               // backslashes before a quote doubled, quote escaped
        {"a\\b c", "\"a\\b c\""},                         // backslashes elsewhere kept
        {"HKCU\\Software\\x /v", "\"HKCU\\Software\\x /v\""},
        {"\"", "\"\\\"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(quote_argument(c.argument), c.quoted);
        // The system's own parser gives the argument back.
        int count = 0;
        std::wstring line = wide("prog.exe " + quote_argument(c.argument));
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(narrow(argv[1]), c.argument);
        LocalFree(argv);
    }
    EXPECT_EQ(command_line("C:\\Windows\\system32\\reg.exe", {"query", "a b"}),
              "C:\\Windows\\system32\\reg.exe query \"a b\"");
}

class Win32ProcessRun : public ::testing::Test {
protected:
    std::unique_ptr<PlatformServices> services = make_platform();
    Platform& platform = services->platform();
};

TEST_F(Win32ProcessRun, RunsASystemToolAndKeepsItsOutput) {
    const std::string key = "Software\\OrvikCleanerTest\\Run Hidden";
    ASSERT_TRUE(platform.registry
                    .set_value(RegRoot::CurrentUser, key, RegValue::string("Some Name", "with spaces"), RegView::Native64)
                    .ok());
    // The key path holds a space: it reaches reg.exe as one argument only when quoted.
    RunOutput out = platform.runner.run_hidden("reg", {"query", "HKCU\\" + key, "/v", "Some Name"});
    EXPECT_TRUE(out.ok) << out.out;
    EXPECT_NE(out.out.find("with spaces"), std::string::npos) << out.out;
    EXPECT_TRUE(platform.registry.delete_tree(RegRoot::CurrentUser, key, RegView::Native64).ok());

    // A failing tool keeps its verdict false.
    RunOutput missing_key = platform.runner.run_hidden("reg", {"query", "HKCU\\Software\\OrvikCleanerTest\\Nope"});
    EXPECT_FALSE(missing_key.ok);
}

TEST_F(Win32ProcessRun, ParallelRunsDoNotHoldEachOthersPipes) {
    // Each child inherits only its own pipe ends, so every reader sees its end of output.
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            RunOutput out = platform.runner.run_hidden("reg", {"query", "HKLM\\Software"});
            if (out.ok && !out.out.empty()) ++succeeded;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(succeeded.load(), 4);
}

TEST_F(Win32ProcessRun, RefusesToolsItDoesNotKnow) {
    for (const char* program : {"notepad", "cmd", "reg.exe", "..\\reg", "C:\\Windows\\system32\\reg", ""}) {
        SCOPED_TRACE(program);
        RunOutput out = platform.runner.run_hidden(program, {"/?"});
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.out, "");
    }
}

TEST_F(Win32ProcessRun, ReadsOutputFarLargerThanAPipeHolds) {
    const std::string key = "Software\\OrvikCleanerTest\\Big";
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(platform.registry
                        .set_value(RegRoot::CurrentUser, key,
                                   RegValue::string("value" + std::to_string(i), std::string(60, 'v')), RegView::Native64)
                        .ok());
    RunOutput out = platform.runner.run_hidden("reg", {"query", "HKCU\\" + key});
    (void)platform.registry.delete_tree(RegRoot::CurrentUser, key, RegView::Native64);
    EXPECT_TRUE(out.ok);
    EXPECT_GT(out.out.size(), 64u * 1024);
}

TEST_F(Win32ProcessRun, SpawnDetachedReportsWhetherTheProgramStarted) {
    EXPECT_FALSE(platform.runner.spawn_detached("C:\\no\\such\\program.exe", {}));
    auto system = platform.env.known_folder(KnownFolder::System);
    ASSERT_TRUE(system.has_value());
    EXPECT_TRUE(platform.runner.spawn_detached(*system + "\\reg.exe", {"query", "HKCU\\Software"}));
}

}  // namespace
}  // namespace orvik::platform::win32
