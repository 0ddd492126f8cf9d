// The Windows desktop host's own pieces under Wine: the windows, the notification-area icon
// and the single-instance hand-over. The web views need the WebView2 runtime, which Wine
// cannot run; that part is skipped here and says so.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "app/app.h"
#include "app/command_registration.h"
#include "app/main_window.h"
#include "app/second_instance.h"
#include "config/configuration.h"
#include "host/webview2/desktop_program.h"
#include "host/webview2/instance_guard.h"
#include "host/webview2/runtime.h"
#include "host/webview2/webview2_host.h"
#include "platform/platform.h"
#include "tray/tray.h"
#include "widget/widget.h"

namespace orvik::host::webview2 {
namespace {

// Runs this thread's messages until `done` holds or `ms` have passed.
bool pump_until(const std::function<bool()>& done, int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(5);
    }
    return true;
}

app::InstanceNames test_names() {
    return app::instance_names("com.orvik.cleaner.test-" + std::to_string(GetCurrentProcessId()));
}

TEST(InstanceGuard, SecondLaunchHandsItsCommandLineToTheFirst) {
    app::InstanceNames names = test_names();
    auto first = InstanceGuard::acquire(names);
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceGuard::acquire(names)) << "the mutex names one running instance";
    std::optional<app::HandOver> got;
    first->on_hand_over([&](const app::HandOver& h) { got = h; });
    app::HandOver sent{{"C:\\Orvik\\OrvikCleaner.exe", "--autostart", "ئورۋىك"}, "C:\\Users\\me"};
    auto handed = std::async(std::launch::async, [&] { return hand_over_to_running_instance(names, sent, 5000); });
    EXPECT_TRUE(pump_until([&] { return got.has_value(); }));
    EXPECT_TRUE(handed.get());
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, sent);

    first.reset();
    EXPECT_FALSE(hand_over_to_running_instance(names, sent, 200)) << "nobody is running";
    EXPECT_TRUE(InstanceGuard::acquire(names)) << "the next launch becomes the running instance";
}

TEST(InstanceGuard, ALaunchThatComesWhileTheFirstIsOpeningIsKeptUntilItCanBeAnswered) {
    app::InstanceNames names = test_names();
    auto first = InstanceGuard::acquire(names);
    ASSERT_TRUE(first);
    app::HandOver sent{{"C:\\Orvik\\OrvikCleaner.exe"}, "C:\\Users\\me"};
    auto handed = std::async(std::launch::async, [&] { return hand_over_to_running_instance(names, sent, 5000); });
    // No handler yet: the message is taken and kept.
    EXPECT_TRUE(pump_until([&] { return handed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(handed.get());
    std::vector<app::HandOver> got;
    first->on_hand_over([&](const app::HandOver& h) { got.push_back(h); });
    ASSERT_EQ(got.size(), 1u) << "handed over when the handler is set";
    EXPECT_EQ(got[0], sent);
    first->on_hand_over([&](const app::HandOver& h) { got.push_back(h); });
    EXPECT_EQ(got.size(), 1u) << "only once";
}

TEST(InstanceGuard, HandOversArriveWhileAnotherLoopRuns) {
    // The browser fallback: the serve host's loop on a thread of its own, this one answering.
    auto guard = InstanceGuard::acquire(test_names());
    ASSERT_TRUE(guard);
    WebView2HostOptions options;
    options.web_views = false;
    EXPECT_TRUE(WebView2Host::open(options).ok()) << "windows can still be made beside the guard";
    std::promise<void> stop;
    guard->on_hand_over([&](const app::HandOver&) { stop.set_value(); });
    std::thread second([] { hand_over_to_running_instance(test_names(), app::HandOver{{"x.exe"}, ""}, 5000); });
    int code = run_beside_message_loop([&] {
        stop.get_future().wait();
        return 5;
    });
    second.join();
    EXPECT_EQ(code, 5);
}

TEST(InstanceGuard, ASecondLaunchWaitsForAWindowMadeLater) {
    // The browser fallback: the mutex at once, the window once the serve loop listens.
    app::InstanceNames names = test_names();
    auto guard = InstanceGuard::acquire(names, false);
    ASSERT_TRUE(guard);
    EXPECT_FALSE(InstanceGuard::acquire(names)) << "the mutex alone names the running instance";
    std::promise<void> handed_over;
    guard->on_hand_over([&](const app::HandOver&) { handed_over.set_value(); });
    auto second = std::async(std::launch::async, [&] {
        return hand_over_to_running_instance(names, app::HandOver{{"x.exe"}, ""}, 5000);
    });
    int code = run_beside_message_loop(
        [&] {
            bool arrived = handed_over.get_future().wait_for(std::chrono::seconds(8)) == std::future_status::ready;
            return arrived ? 5 : 6;
        },
        [&] {
            Sleep(300);  // the second launch is looking for the window meanwhile
            guard->open_window();
        });
    EXPECT_EQ(code, 5) << "the hand-over arrived once the window was made";
    EXPECT_TRUE(second.get());
}

TEST(Runtime, RegistrationNamesTheClientAndVersion) {
    auto install = runtime_from_registration(L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91\\");
    ASSERT_TRUE(install);
    EXPECT_EQ(install->version, L"120.0.2210.91");
    EXPECT_EQ(install->client_dll, L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"
                                   L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_FALSE(runtime_from_registration(L""));
}

TEST(Runtime, OnlyARecentEnoughVersionIsTaken) {
    struct Row {
        const wchar_t* version;
        bool taken;
    } rows[] = {
        {L"120.0.2210.91", true}, {L"86.0.616.0", true},  {L"86.0.615.99", false}, {L"85.1.0.0", false},
        {L"100", true},           {L"86.0.616", true},    {L"", false},            {L"120.0.beta.1", false},
        {L"9.0.0.0", false},      {L"1000.0.0.0", true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(version_at_least(row.version, kMinimumRuntime), row.taken) << std::string(row.version, row.version + wcslen(row.version));
}

TEST(Runtime, WebViewsStartWhereTheRuntimeIsInstalled) {
    auto runtime = find_runtime();
    if (!runtime)
        GTEST_SKIP() << "no WebView2 runtime is registered on this system: Wine cannot run it, so the web-view "
                        "path is exercised on Windows only (the program then falls back to the browser)";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    WebView2HostOptions options;
    options.user_data_folder = std::string(temp, temp + wcslen(temp)) + "orvik-webview2-test";
    auto opened = WebView2Host::open(options);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().text());
}

TEST(DesktopProgram, WithoutTheRuntimeTheProgramRunsItsFallback) {
    if (find_runtime()) GTEST_SKIP() << "the WebView2 runtime is installed here";
    auto services = platform::make_platform();
    auto configuration = config::build_configuration();
    ASSERT_TRUE(configuration.ok());
    bridge::CommandTable table = app::make_command_table();
    app::AppState state;
    bridge::Pools pools;
    // Started hidden, so that the notice goes to standard error only.
    app::Startup startup{{"x.exe", "--autostart"}, services->platform(), state, pools, table, *configuration, true};
    int fallbacks = 0;
    DesktopHooks hooks;
    hooks.without_runtime = [&](app::Startup& given, InstanceGuard&) {
        ++fallbacks;
        EXPECT_EQ(&given, &startup);
        return 7;
    };
    EXPECT_EQ(run_desktop(startup, hooks), 7);
    EXPECT_EQ(fallbacks, 1);
    hooks.without_runtime = nullptr;
    EXPECT_EQ(run_desktop(startup, hooks), 1) << "no fallback built in: the program cannot run";
}

TEST(DesktopProgram, TheMissingRuntimeIsToldOncePerMachineAndNeverAtAHiddenStart) {
    bool shown_before = false;
    int remembered = 0;
    NoticeMemory memory{[&] { return shown_before; }, [&] {
                            ++remembered;
                            shown_before = true;
                        }};
    EXPECT_FALSE(tell_runtime_unavailable("the WebView2 runtime is not installed", true, "tr", memory));
    EXPECT_EQ(remembered, 0) << "a start at sign-in does not use up the notice";
    EXPECT_TRUE(tell_runtime_unavailable("the WebView2 runtime is not installed", false, "tr", memory));
    EXPECT_FALSE(tell_runtime_unavailable("the WebView2 runtime is not installed", false, "tr", memory));
    EXPECT_EQ(remembered, 1);
    // Its box is the user's; close it so that it does not outlive the test.
    HWND box = nullptr;
    pump_until([&] { return (box = FindWindowW(L"#32770", L"Orvik Cleaner")) != nullptr; }, 3000);
    if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
}

struct DesktopHost : ::testing::Test {
    void SetUp() override {
        WebView2HostOptions options;
        options.web_views = false;
        auto opened = WebView2Host::open(options);
        ASSERT_TRUE(opened.ok()) << "no window could be made (Wine needs a display): " << opened.error().text();
        host = std::move(*opened);
        app = std::make_unique<app::App>(app::App{services->platform(), *host, state, pools});
        ASSERT_TRUE(host->build(*app, table, *configuration).ok());
    }
    HWND window(std::string_view label) { return static_cast<HWND>(host->native_window(label)); }
    SIZE client_size(HWND hwnd) {
        RECT r{};
        GetClientRect(hwnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
    void set_settings(const std::function<void(settings::Settings&)>& change) {
        std::lock_guard<std::mutex> guard(state.settings.lock);
        change(state.settings.value);
    }

    std::unique_ptr<platform::PlatformServices> services = platform::make_platform();
    Result<config::Configuration> configuration = config::build_configuration();
    bridge::CommandTable table = app::make_command_table();
    app::AppState state;
    bridge::Pools pools;
    std::unique_ptr<WebView2Host> host;
    std::unique_ptr<app::App> app;
};

TEST_F(DesktopHost, MainWindowIsFramelessHiddenUntilSetupAndFitted) {
    HWND main = window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(IsWindowVisible(main));
    LONG style = GetWindowLongW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_THICKFRAME) << "not resizable";
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    wchar_t title[64] = {};
    GetWindowTextW(main, title, 64);
    EXPECT_STREQ(title, L"Orvik Cleaner");
    double scale = host->scale_factor("main").value_or(0);
    ASSERT_GT(scale, 0);
    EXPECT_EQ(client_size(main).cx, std::lround(1100 * scale));
    EXPECT_EQ(client_size(main).cy, std::lround(780 * scale));

    // Hidden start: fitted to the monitor, still hidden, the icon's menu in place.
    ASSERT_TRUE(app::setup_windows(*app, {"x.exe", "--autostart"}).ok());
    EXPECT_FALSE(IsWindowVisible(main));
    auto monitor = host->current_monitor("main");
    ASSERT_TRUE(monitor);
    app::FitTarget fit = app::fit_target(*monitor);
    auto inner = host->inner_size("main");
    ASSERT_TRUE(inner);
    EXPECT_NEAR(inner->height / monitor->scale, fit.height, 1.0);
    EXPECT_NEAR(inner->width / monitor->scale, fit.width, 1.0);
    RECT r{};
    GetWindowRect(main, &r);
    EXPECT_NEAR((r.left + r.right) / 2.0, monitor->work_x + monitor->work_width / 2.0, 1.0) << "centred";

    ASSERT_TRUE(app::setup_windows(*app, {"x.exe"}).ok());
    EXPECT_TRUE(IsWindowVisible(main));
}

TEST_F(DesktopHost, ClosingTheMainWindowHidesToTrayOrEndsTheLoop) {
    HWND main = window("main");
    host->show_window("main");
    set_settings([](settings::Settings& s) { s.close_action = "tray"; });
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(host->has_window("main"));
    EXPECT_FALSE(IsWindowVisible(main));

    set_settings([](settings::Settings& s) { s.close_action = "exit"; });
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(host->run(), 0);
}

TEST_F(DesktopHost, WidgetFloatsWithoutFocusAndKeepsItsWindow) {
    HWND main = window("main");
    host->show_window("main");
    host->focus_window("main");
    widget::show_widget_window(*app, true);
    HWND widget = window("widget");
    ASSERT_TRUE(widget);
    EXPECT_TRUE(IsWindowVisible(widget));
    LONG ex = GetWindowLongW(widget, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_TOOLWINDOW) << "no taskbar button";
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    EXPECT_NE(GetForegroundWindow(), widget);
    double scale = host->scale_factor("widget").value_or(1);
    EXPECT_EQ(client_size(widget).cx, std::lround(172 * scale));
    EXPECT_EQ(client_size(widget).cy, std::lround(48 * scale));
    auto primary = host->primary_monitor();
    ASSERT_TRUE(primary);
    widget::Position expected = widget::widget_position(std::nullopt, std::nullopt, [&] { return primary; });
    RECT r{};
    GetWindowRect(widget, &r);
    EXPECT_EQ(r.left, std::lround(expected.x * primary->scale));
    EXPECT_EQ(r.top, std::lround(expected.y * primary->scale));

    // Hidden and shown again: the same window at its old place.
    widget::show_widget_window(*app, false);
    EXPECT_FALSE(IsWindowVisible(widget));
    widget::show_widget_window(*app, true);
    EXPECT_EQ(window("widget"), widget);
    EXPECT_TRUE(IsWindowVisible(widget));
    (void)main;

    // Closing the widget is not intercepted.
    SendMessageW(widget, WM_CLOSE, 0, 0);
    EXPECT_FALSE(host->has_window("widget"));
}

TEST_F(DesktopHost, TrayIconMenuAndLeftClick) {
    set_settings([](settings::Settings& s) { s.language = "tr"; });
    ASSERT_TRUE(app::setup_windows(*app, {"x.exe", "--autostart"}).ok());
    HWND owner = static_cast<HWND>(host->tray_owner());
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof probe;
    probe.hWnd = owner;
    probe.uID = 1;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &probe)) << "the icon is in the notification area";

    // A right-button press does nothing; the left button's release brings the window forward.
    HWND main = window("main");
    SendMessageW(owner, WebView2Host::tray_message(), 1, WM_RBUTTONDOWN);
    EXPECT_FALSE(IsWindowVisible(main));
    SendMessageW(owner, WebView2Host::tray_message(), 1, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(main));

    // Exit from the menu ends the loop with 0, also with the close action "tray".
    set_settings([](settings::Settings& s) { s.close_action = "tray"; });
    tray::on_tray_menu_event(*app, "quit");
    EXPECT_EQ(host->run(), 0);
}

TEST_F(DesktopHost, CallsFromOtherThreadsRunOnTheMainThread) {
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> ran_on_main{false};
    std::thread worker([&] {
        host->post_to_main([&] { ran_on_main = std::this_thread::get_id() == main_thread; });
        EXPECT_TRUE(host->has_window("main"));  // waits for the main thread
        host->request_exit(0);
    });
    EXPECT_EQ(host->run(), 0);
    worker.join();
    EXPECT_TRUE(ran_on_main);
}

}  // namespace
}  // namespace orvik::host::webview2
