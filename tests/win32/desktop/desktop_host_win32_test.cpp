// The Windows desktop host's own pieces under Wine: the windows, the notification-area icon
// and the single-instance hand-over. The web views need the WebView2 runtime, which Wine
// cannot run; that part is skipped here and says so.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/command_registration.h"
#include "app/desktop_texts.h"
#include "app/main_window.h"
#include "app/second_instance.h"
#include "config/configuration.h"
#include "host/webview2/desktop_program.h"
#include "host/webview2/instance_guard.h"
#include "host/webview2/menus.h"
#include "host/webview2/native_dialogs.h"
#include "host/webview2/shell_launch.h"
#include "host/webview2/runtime.h"
#include "host/webview2/webview2_host.h"
#include "platform/platform.h"
#include "tray/tray.h"
#include "widget/widget.h"
#include "message_pump.h"
#include "stand_in_runtime.h"

namespace orvik::host::webview2 {
namespace {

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
    EXPECT_EQ(handed.get(), HandOverReply::Taken);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, sent);

    first.reset();
    EXPECT_EQ(hand_over_to_running_instance(names, sent, 200), HandOverReply::None) << "nobody is running";
    EXPECT_TRUE(InstanceGuard::acquire(names)) << "the next launch becomes the running instance";
}

TEST(InstanceGuard, TheHandOverIsHandledAfterTheSecondLaunchHasItsAnswer) {
    // Inside the second launch's sent message Windows refuses calls to other processes (the
    // desktop shell's, which starts the browser): the handler runs after the reply.
    app::InstanceNames names = test_names();
    auto first = InstanceGuard::acquire(names);
    ASSERT_TRUE(first);
    int handled = 0;
    bool inside_send = true;
    first->on_hand_over([&](const app::HandOver&) {
        ++handled;
        inside_send = InSendMessage() != FALSE;
    });
    auto handed = std::async(std::launch::async, [&] { return hand_over_to_running_instance(names, {{"x.exe"}, ""}, 5000); });
    EXPECT_TRUE(pump_until([&] { return handled == 1; }));
    EXPECT_EQ(handed.get(), HandOverReply::Taken);
    EXPECT_FALSE(inside_send);
}

TEST(InstanceGuard, ALaunchThatComesWhileTheFirstIsOpeningIsKeptUntilItCanBeAnswered) {
    app::InstanceNames names = test_names();
    auto first = InstanceGuard::acquire(names);
    ASSERT_TRUE(first);
    app::HandOver sent{{"C:\\Orvik\\OrvikCleaner.exe"}, "C:\\Users\\me"};
    auto handed = std::async(std::launch::async, [&] { return hand_over_to_running_instance(names, sent, 5000); });
    // No handler yet: the message is taken and kept.
    EXPECT_TRUE(pump_until([&] { return handed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(handed.get(), HandOverReply::Taken);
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
    EXPECT_EQ(second.get(), HandOverReply::Taken);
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

// A host with its windows and the application around it; `runtime` is the stand-in a test may
// give it (declared first: it outlives the host that holds its objects).
struct HostTest : ::testing::Test {
    void open(const WebView2HostOptions& options) {
        auto opened = WebView2Host::open(options);
        ASSERT_TRUE(opened.ok()) << "no window could be made (Wine needs a display): " << opened.error().text();
        host = std::move(*opened);
        app = std::make_unique<app::App>(app::App{services->platform(), *host, state, pools});
        ASSERT_TRUE(host->build(*app, table, *configuration).ok());
    }
    HWND window(std::string_view label) { return static_cast<HWND>(host->native_window(label)); }
    void set_settings(const std::function<void(settings::Settings&)>& change) {
        std::lock_guard<std::mutex> guard(state.settings.lock);
        change(state.settings.value);
    }

    stand_in::Runtime runtime;
    std::unique_ptr<platform::PlatformServices> services = platform::make_platform();
    Result<config::Configuration> configuration = config::build_configuration();
    bridge::CommandTable table = app::make_command_table();
    app::AppState state;
    bridge::Pools pools;
    std::unique_ptr<WebView2Host> host;
    std::unique_ptr<app::App> app;
};

struct DesktopHost : HostTest {
    void SetUp() override {
        WebView2HostOptions options;
        options.web_views = false;
        open(options);
    }
    SIZE client_size(HWND hwnd) {
        RECT r{};
        GetClientRect(hwnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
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

    // The icon's id is in wparam (the first protocol) and in lparam's high word (version 4).
    auto icon_event = [&](UINT icon, UINT event) {
        SendMessageW(owner, WebView2Host::tray_message(), icon, MAKELPARAM(event, icon));
    };
    // Another icon's events (anyone may send this message) do nothing; a right-button press
    // does nothing; the left button's release brings the window forward.
    HWND main = window("main");
    for (UINT other : {0u, 2u, 0xffffu}) {
        icon_event(other, WM_LBUTTONUP);
        icon_event(other, NIN_SELECT);
    }
    EXPECT_FALSE(IsWindowVisible(main)) << "only the program's own icon opens the window";
    icon_event(1, WM_RBUTTONDOWN);
    EXPECT_FALSE(IsWindowVisible(main));
    icon_event(1, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(main));

    // Exit from the menu ends the loop with 0, also with the close action "tray".
    set_settings([](settings::Settings& s) { s.close_action = "tray"; });
    tray::on_tray_menu_event(*app, "quit");
    EXPECT_EQ(host->run(), 0);
}

// The menu the icon's right click shows and its items, in screen pixels, seen from a timer
// while the menu runs; the menu is then closed.
struct ShownMenu {
    RECT window{};
    std::vector<RECT> items;
};
std::optional<ShownMenu> shown_menu;
void CALLBACK look_at_menu(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND window = FindWindowW(L"#32768", nullptr);
    if (!window || !IsWindowVisible(window)) return;
    ShownMenu seen;
    GetWindowRect(window, &seen.window);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        RECT item{};
        GetMenuItemRect(nullptr, menu, i, &item);
        seen.items.push_back(item);
    }
    shown_menu = seen;
    KillTimer(nullptr, timer);
    EndMenu();
}

// A right click on the icon in the screen's bottom-right corner, where the notification area
// is, opens the menu on the screen with every item there to click, in the right-to-left
// languages too (Uyghur is the interface's language on a fresh English Windows).
TEST_F(DesktopHost, TheTrayMenuOpensOnTheScreenInEveryReadingOrder) {
    HWND owner = static_cast<HWND>(host->tray_owner());
    RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    auto on_screen = [&](const RECT& r) {
        return r.left >= screen.left && r.top >= screen.top && r.right <= screen.right && r.bottom <= screen.bottom;
    };
    for (const char* language : {"ug", "ar", "en"}) {
        SCOPED_TRACE(language);
        set_settings([&](settings::Settings& s) { s.language = language; });
        ASSERT_TRUE(app::setup_windows(*app, {"x.exe", "--autostart"}).ok());
        ASSERT_TRUE(SetCursorPos(screen.right - 8, screen.bottom - 8));
        shown_menu.reset();
        UINT_PTR timer = SetTimer(nullptr, 0, 50, look_at_menu);
        // Version 4 sends the context-menu event, the first protocol the button's release.
        for (UINT event : {UINT(WM_CONTEXTMENU), UINT(WM_RBUTTONUP)})
            SendMessageW(owner, WebView2Host::tray_message(), 1, MAKELPARAM(event, 1));
        KillTimer(nullptr, timer);
        ASSERT_TRUE(shown_menu) << "the menu was shown";
        EXPECT_TRUE(on_screen(shown_menu->window));
        ASSERT_EQ(shown_menu->items.size(), tray::tray_menu_entries(language, false).size());
        for (const RECT& item : shown_menu->items) {
            EXPECT_TRUE(on_screen(item));
            EXPECT_GT(item.right - item.left, 20) << "wide enough to read";
            EXPECT_GT(item.bottom - item.top, 4) << "high enough to click (a separator's too)";
        }
    }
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

TEST(NativeWindows, ArabicAndUyghurReadRightToLeft) {
    struct Row {
        const char* language;
        bool right_to_left;
    } rows[] = {{"ar", true}, {"ug", true}, {"en", false}, {"tr", false}, {"", false}};
    std::vector<MenuEntry> entries{{"open", "Open", MenuEntry::Kind::Item, false},
                                   {"", "", MenuEntry::Kind::Separator, false},
                                   {"widget", "Widget", MenuEntry::Kind::Check, true}};
    for (const Row& row : rows) {
        bool rtl = app::desktop_texts(row.language).right_to_left;
        EXPECT_EQ(rtl, row.right_to_left) << row.language;
        EXPECT_EQ(message_box_layout(row.language), row.right_to_left ? UINT(MB_RTLREADING | MB_RIGHT) : 0u)
            << row.language;
        EXPECT_EQ((menu_track_flags(rtl) & TPM_LAYOUTRTL) != 0, row.right_to_left) << row.language;
        HMENU menu = make_menu(entries);
        ASSERT_TRUE(menu);
        ASSERT_EQ(GetMenuItemCount(menu), 3);
        for (UINT i = 0; i < 3; ++i) {
            MENUITEMINFOW item{};
            item.cbSize = sizeof item;
            item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID;
            ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &item));
            // The mirrored layout reads right to left; MFT_RIGHTORDER is MF_SYSMENU's bit, whose
            // items Wine does not measure (they shrank to nothing).
            EXPECT_FALSE(item.fType & MFT_RIGHTORDER) << row.language << " item " << i;
            EXPECT_EQ((item.fType & MFT_SEPARATOR) != 0, i == 1);
            if (i != 1) {
                EXPECT_EQ(item.wID, i + 1) << "ids are positions + 1";
            }
            EXPECT_EQ((item.fState & MFS_CHECKED) != 0, i == 2);
        }
        DestroyMenu(menu);
    }
}

TEST(ShellLaunch, AUrlOpensOnlyWhereAHandlerForItsSchemeIsRegistered) {
    // Wine registers its browser for http; nothing handles a made-up scheme, which the shell
    // would still accept without starting anything.
    EXPECT_TRUE(url_handler_exists(L"http"));
    EXPECT_FALSE(url_handler_exists(L"orvik-nothing-opens-this"));
    EXPECT_FALSE(open_as_user(L"orvik-nothing-opens-this://127.0.0.1/"));
}

// The host with web views on a stand-in runtime, whose every answer the test gives.
struct WebViewHost : HostTest {
    void open_with(const std::function<void(WebView2HostOptions&)>& adjust = {}) {
        WebView2HostOptions options;
        options.start_environment = runtime.starter();
        options.user_data_folder = "C:\\fallback\\OrvikCleaner\\WebView2";
        options.patience_ms = kPatience;
        options.shell_poll_ms = 50;
        if (adjust) adjust(options);
        open(options);
    }
    // The notice's control of `window_class` in the window, when shown.
    HWND notice(std::string_view label, const wchar_t* window_class) {
        struct Find {
            const wchar_t* window_class;
            HWND found = nullptr;
        } find{window_class};
        EnumChildWindows(
            window(label),
            [](HWND child, LPARAM data) -> BOOL {
                auto* f = reinterpret_cast<Find*>(data);
                wchar_t name[32] = {};
                GetClassNameW(child, name, 32);
                // The window itself may be hidden (a start at sign-in): the control's own style.
                if (_wcsicmp(name, f->window_class) != 0 || !(GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE))
                    return TRUE;
                f->found = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&find));
        return find.found;
    }
    std::wstring text_of(HWND control) {
        wchar_t text[512] = {};
        GetWindowTextW(control, text, 512);
        return text;
    }
    stand_in::Environment* environment(size_t index = 0) {
        EXPECT_TRUE(pump_until([&] { return runtime.pending.size() > index; }));
        return runtime.answer(index);
    }
    stand_in::Controller* view(stand_in::Environment* e) {
        EXPECT_TRUE(pump_until([&] { return !e->requests.empty(); }));
        return e->requests.empty() ? nullptr : e->answer();
    }

    static constexpr unsigned kPatience = 400;
};

TEST_F(WebViewHost, RequestsThatNeverAnswerEndInTheNoticeAndLateAnswersAreStillTaken) {
    set_settings([](settings::Settings& s) { s.language = "ar"; });
    open_with();
    host->start_web_views(false);
    ASSERT_TRUE(pump_until([&] { return runtime.pending.size() == 1; }));
    // The environment's request is never answered: a minute (here its stand-in) later the
    // window says so, with the timeout's code, in the right-to-left reading order.
    ASSERT_TRUE(pump_until([&] { return notice("main", L"Button") != nullptr; }, 5000));
    HWND text = notice("main", L"Static");
    ASSERT_TRUE(text);
    EXPECT_NE(text_of(text).find(L"(0x800705B4)"), std::wstring::npos);
    EXPECT_TRUE(GetWindowLongW(text, GWL_EXSTYLE) & WS_EX_RTLREADING);
    EXPECT_EQ(runtime.pending.size(), 1u) << "no new request while one is pending past the patience";

    // The late environment is taken; the view's request then never answers either.
    stand_in::Environment* e = runtime.answer(0);
    ASSERT_TRUE(pump_until([&] { return e->requests.size() == 1; }));
    EXPECT_FALSE(notice("main", L"Button")) << "the view is being made again";
    ASSERT_TRUE(pump_until([&] { return notice("main", L"Button") != nullptr; }, 5000));
    EXPECT_NE(text_of(notice("main", L"Static")).find(L"(0x800705B4)"), std::wstring::npos);

    // Its late answer still shows the page and hides the notice.
    stand_in::Controller* c = e->answer();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->web.navigated, L"http://orvik.localhost/index.html");
    EXPECT_FALSE(notice("main", L"Button"));
    EXPECT_FALSE(notice("main", L"Static"));
    EXPECT_EQ(c->closed, 0);
}

TEST_F(WebViewHost, AViewMadeForAWindowThatWentAwayIsClosed) {
    open_with();
    host->start_web_views(false);
    stand_in::Environment* e = environment();
    ASSERT_TRUE(view(e));
    host->create_widget_window(10, 10);
    HWND widget = window("widget");
    ASSERT_TRUE(widget);
    ASSERT_TRUE(pump_until([&] { return e->requests.size() == 1; }));
    EXPECT_EQ(e->requests[0].parent, widget);
    SendMessageW(widget, WM_CLOSE, 0, 0);
    ASSERT_FALSE(host->has_window("widget"));
    stand_in::Controller* orphan = e->answer();
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->closed, 1);
    EXPECT_EQ(orphan->refs, 1u) << "and not kept";
}

TEST_F(WebViewHost, ProcessFailuresMakeTheViewsAgainOrReloadThePage) {
    open_with();
    host->start_web_views(false);
    stand_in::Environment* first = environment();
    stand_in::Controller* c = view(first);
    ASSERT_TRUE(c);

    c->web.fail(kRenderProcessExited);
    ASSERT_TRUE(pump_until([&] { return c->web.reloads == 1; }));
    EXPECT_EQ(c->closed, 0);
    EXPECT_EQ(runtime.pending.size(), 1u);

    // The browser process ended: every view is closed and made again on a new environment.
    c->web.fail(kBrowserProcessExited);
    c->web.fail(kBrowserProcessExited);  // each view reports it
    stand_in::Environment* second = environment(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(c->closed, 1);
    stand_in::Controller* again = view(second);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->web.navigated, L"http://orvik.localhost/index.html");
    pump_until([] { return false; }, 200);
    EXPECT_EQ(runtime.pending.size(), 2u) << "one new environment for the one exit";
}

// The runtime repeats "unresponsive" every few seconds while a page hangs: a page that answers
// again within the grace is left alone, one still reported after it is loaded again.
TEST_F(WebViewHost, AHangingPageIsReloadedWhenStillReportedAfterTheGrace) {
    constexpr unsigned kGrace = 1000;
    open_with([&](WebView2HostOptions& options) { options.unresponsive_grace_ms = kGrace; });
    host->start_web_views(false);
    stand_in::Controller* c = view(environment());
    ASSERT_TRUE(c);
    auto wait = [](unsigned ms) { pump_until([] { return false; }, static_cast<int>(ms)); };

    // One report, then silence longer than the grace: the next report starts a new spell.
    c->web.fail(kRenderProcessUnresponsive);
    wait(kGrace + 300);
    ULONGLONG spell = GetTickCount64();
    c->web.fail(kRenderProcessUnresponsive);
    wait(kGrace / 3);
    c->web.fail(kRenderProcessUnresponsive);
    wait(50);
    EXPECT_EQ(c->web.reloads, 0) << "within the grace the page may still answer";

    // Still reported: reloaded once, after the grace counted from the spell's first report.
    ASSERT_TRUE(pump_until(
        [&] {
            c->web.fail(kRenderProcessUnresponsive);
            return c->web.reloads > 0;
        },
        4 * kGrace));
    EXPECT_GE(GetTickCount64() - spell, kGrace);
    EXPECT_EQ(c->web.reloads, 1);
    c->web.fail(kRenderProcessUnresponsive);
    wait(50);
    EXPECT_EQ(c->web.reloads, 1) << "the reloaded page gets a grace of its own";
    EXPECT_EQ(c->closed, 0);
    EXPECT_EQ(runtime.pending.size(), 1u) << "the environment stays";
}

TEST_F(WebViewHost, AtSignInTheViewsWaitForTheShellHoweverLongItTakes) {
    bool shell = false;
    open_with([&](WebView2HostOptions& options) { options.shell_ready = [&] { return shell; }; });
    host->start_web_views(true);
    pump_until([] { return false; }, 10 * 50 + 200);
    EXPECT_TRUE(runtime.pending.empty()) << "ten looks later the shell is still not there";
    shell = true;
    EXPECT_TRUE(pump_until([&] { return runtime.pending.size() == 1; }));
}

TEST_F(WebViewHost, TheDataFolderIsTheUsersLocalOneOnEveryTry) {
    PWSTR local = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    std::wstring expected = std::wstring(local) + L"\\OrvikCleaner\\WebView2";
    CoTaskMemFree(local);
    open_with([&](WebView2HostOptions& options) {
        options.user_data_folder = std::string(expected.begin(), expected.end());  // ASCII under Wine
        options.follow_shell_user = true;
        options.patience_ms = 5000;
    });
    host->start_web_views(false);
    ASSERT_TRUE(pump_until([&] { return runtime.pending.size() == 1; }));
    runtime.answer(0, E_FAIL);
    ASSERT_TRUE(pump_until([&] { return runtime.pending.size() == 2; }));
    ASSERT_EQ(runtime.folders.size(), 2u);
    // Wine's shell is this user's: its folder and the fallback are the same local one.
    for (const std::wstring& folder : runtime.folders) EXPECT_EQ(folder, expected);
}

}  // namespace
}  // namespace orvik::host::webview2
