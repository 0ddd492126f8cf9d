#include <gtest/gtest.h>

#include <cmath>
#include <future>

#include "config/configuration.h"
#include "host/page_calls.h"
#include "app/command_registration.h"
#include "app/main_window.h"
#include "settings/settings.h"
#include "tray/tray.h"
#include "unit/app_support/call.h"
#include "unit/app_support/memory_platform.h"
#include "unit/desktop/fake_window_host.h"
#include "widget/widget.h"

namespace orvik {
namespace {

using testing::FakeWindowHost;
using testing::monitor_with_work_area;
using Strings = std::vector<std::string>;

constexpr const char* kSettingsPath = "C:\\Users\\me\\AppData\\Roaming\\OrvikCleaner\\settings.json";

TEST(FitMainWindow, FactorTable) {
    const double nan = std::nan("");
    struct Row {
        const char* name;
        double w, h, scale;
        double factor;
        bool resize;
        uint32_t width, height;
    } rows[] = {
        {"full HD fits as configured", 1920, 1040, 1.0, 1.0, false, 1100, 780},
        {"small laptop", 1366, 728, 1.0, 728.0 / 780.0, true, 1026, 728},
        {"clamped to 0.6", 1280, 680, 1.5, 0.6, true, 660, 468},
        {"exactly the base size", 1100, 780, 1.0, 1.0, false, 1100, 780},
        {"large monitor at 2x", 3840, 2080, 2.0, 1.0, false, 1100, 780},
        {"empty work area", 0, 0, 1.0, 0.6, true, 660, 468},
        // A scale the monitor cannot have says nothing: keep the window as configured.
        {"scale not a number", 1366, 728, nan, 1.0, false, 1100, 780},
        {"scale zero, empty work area", 0, 0, 0.0, 1.0, false, 1100, 780},
        {"scale zero", 1366, 728, 0.0, 1.0, false, 1100, 780},
        {"negative scale", 1366, 728, -1.0, 1.0, false, 1100, 780},
        {"infinite scale", 1366, 728, INFINITY, 1.0, false, 1100, 780},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = app::fit_target(monitor_with_work_area(static_cast<uint32_t>(row.w), static_cast<uint32_t>(row.h),
                                                        row.scale));
        EXPECT_NEAR(t.factor, row.factor, 1e-9);
        EXPECT_FALSE(std::isnan(t.factor));
        EXPECT_EQ(t.resize, row.resize);
        EXPECT_EQ(t.width, row.width);
        EXPECT_EQ(t.height, row.height);
    }
    EXPECT_NEAR(app::fit_factor(1366, 728, 1.0), 0.9333, 1e-4);
    EXPECT_NEAR(app::fit_factor(1280, 680, 1.5), 0.6, 1e-12);
}

TEST(FitMainWindow, ResizesZoomsAndCentresOrLeavesAlone) {
    FakeWindowHost host;
    app::fit_main_window(host, monitor_with_work_area(1920, 1040, 1.0));
    EXPECT_TRUE(host.take().empty());

    host.current = monitor_with_work_area(1366, 728, 1.0);
    app::fit_main_window(host, *host.current);
    EXPECT_EQ(host.take(), (Strings{"clear-min main", "size main 1026x728", "inner main", "zoom main 0.933333",
                                    "center main"}));

    // The window manager keeps answering another size: three attempts, then on regardless.
    host.inner_height_error = 5;
    app::fit_main_window(host, *host.current);
    EXPECT_EQ(host.take(), (Strings{"clear-min main", "size main 1026x728", "inner main", "size main 1026x728",
                                    "inner main", "size main 1026x728", "inner main", "zoom main 0.933333",
                                    "center main"}));
    host.inner_height_error = 0;
    host.inner_fails = true;
    app::fit_main_window(host, *host.current);
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "size main 1026x728"), 3);
}

struct Desk : ::testing::Test {
    bridge::Outcome call(std::string_view name, const Json& args = Json::object()) {
        return testing::call_command(table, app, name, args);
    }
    void set(const std::function<void(settings::Settings&)>& change) {
        std::lock_guard<std::mutex> guard(state.settings.lock);
        change(state.settings.value);
    }
    std::vector<std::string> events_named(std::string_view name) {
        std::vector<std::string> out;
        for (auto& e : host.events)
            if (e.rfind(std::string(name) + " ", 0) == 0) out.push_back(e);
        return out;
    }

    testing::MemoryPlatform m;
    FakeWindowHost host;
    app::AppState state;
    bridge::Pools pools;
    app::App app{m.platform, host, state, pools};
    bridge::CommandTable table = app::make_command_table();
};

TEST_F(Desk, CloseActions) {
    struct Row {
        const char* action;
        Strings calls;
        bool prevented;
    } rows[] = {
        {"tray", {"hide main"}, true},
        {"exit", {"exit 0"}, false},
        {"Tray", {"exit 0"}, false},
        {"tray ", {"exit 0"}, false},
        {"", {"exit 0"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        set([&](settings::Settings& s) { s.close_action = row.action; });
        EXPECT_EQ(app::on_main_close_requested(app), row.prevented);
        EXPECT_EQ(host.take(), row.calls);
    }
}

// Hidden with no tray icon to bring it back, the window would be gone until a second launch:
// there closing ends the program, and app_info tells the Settings page why.
TEST_F(Desk, WithoutATrayIconCloseExits) {
    set([](settings::Settings& s) { s.close_action = "tray"; });
    const std::pair<std::optional<bool>, Strings> rows[] = {
        {std::nullopt, {"hide main"}}, {true, {"hide main"}}, {false, {"exit 0"}}};
    for (const auto& [shown, calls] : rows) {
        host.shown_in_tray = shown;
        EXPECT_EQ(app::on_main_close_requested(app), shown.value_or(true));
        EXPECT_EQ(host.take(), calls);
        auto info = call("app_info");
        ASSERT_TRUE(info.ok());
        EXPECT_EQ(info.value().contains("trayShown"), shown.has_value());
        if (shown) {
            EXPECT_EQ(info.value()["trayShown"], *shown);
        }
    }
}

TEST_F(Desk, ShowMainRestoresShowsAndFocusesInOrder) {
    auto reply = call("show_main");
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.value().is_null());
    EXPECT_EQ(host.take(), (Strings{"unminimize main", "show main", "focus main"}));
    host.windows.clear();
    EXPECT_TRUE(call("show_main").ok());
    EXPECT_TRUE(host.take().empty());
}

TEST_F(Desk, QuitAppExitsWithZero) {
    set([](settings::Settings& s) { s.close_action = "tray"; });
    EXPECT_TRUE(call("quit_app").ok());
    EXPECT_EQ(host.take(), Strings{"exit 0"});
}

TEST_F(Desk, SetupFitsAndShowsUnlessAutostart) {
    host.current = monitor_with_work_area(1366, 728, 1.0);
    ASSERT_TRUE(app::setup_windows(app, {"orvik-cleaner"}).ok());
    Strings calls = host.take();
    EXPECT_EQ(calls.front(), "tray-menu");
    EXPECT_EQ(calls.back(), "show main");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "zoom main 0.933333"), calls.end());

    ASSERT_TRUE(app::setup_windows(app, {"orvik-cleaner", "--autostart"}).ok());
    calls = host.take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "zoom main 0.933333"), calls.end()) << "fitted all the same";
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "show main"), calls.end());
    EXPECT_EQ(app::started_hidden({"--Autostart"}), false);
    EXPECT_EQ(app::started_hidden({"x", "--autostart"}), true);
}

TEST_F(Desk, SetupWithoutMonitorShowsUnfittedAndShowsTheWantedWidget) {
    set([](settings::Settings& s) { s.network_widget = true; });
    host.primary = monitor_with_work_area(1920, 1080, 1.0);
    host.current.reset();
    ASSERT_TRUE(app::setup_windows(app, {"--autostart"}).ok());
    // The primary monitor stood in for the window's own one and needed no fit; the widget
    // shows even though the main window stays hidden.
    EXPECT_EQ(host.take(), (Strings{"tray-menu", "check widget on", "create widget 1710,940"}));

    host.primary.reset();
    host.windows = {"main"};
    set([](settings::Settings& s) { s.network_widget = false; });
    ASSERT_TRUE(app::setup_windows(app, {}).ok());
    EXPECT_EQ(host.take(), (Strings{"tray-menu", "show main"}));

    host.tray_fails = true;
    EXPECT_FALSE(app::setup_windows(app, {}).ok());
}

TEST(TrayMenu, TextsByLanguage) {
    struct Row {
        const char* language;
        const char* open;
        const char* quit;
    } rows[] = {
        {"en", "Open Orvik Cleaner", "Exit"},
        {"de", "Open Orvik Cleaner", "Exit"},
        {"UG", "Open Orvik Cleaner", "Exit"},
        {"", "Open Orvik Cleaner", "Exit"},
        {"tr", "Orvik Cleaner'ı Aç", "Çıkış"},
        {"ar", "فتح Orvik Cleaner", "خروج"},
        {"ug", "ئورۋىك تازىلىغۇچنى ئېچىش", "چېكىنىش"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        auto entries = tray::tray_menu_entries(row.language, true);
        ASSERT_EQ(entries.size(), 5u);
        EXPECT_EQ(entries[0].id, "open");
        EXPECT_EQ(entries[0].text, row.open);
        EXPECT_EQ(entries[1].id, "scan");
        EXPECT_EQ(entries[2].id, "widget");
        EXPECT_EQ(entries[2].kind, host::MenuEntry::Kind::Check);
        EXPECT_TRUE(entries[2].checked);
        EXPECT_EQ(entries[3].kind, host::MenuEntry::Kind::Separator);
        EXPECT_EQ(entries[4].id, "quit");
        EXPECT_EQ(entries[4].text, row.quit);
    }
    EXPECT_EQ(tray::tray_menu_entries("tr", false)[1].text, "Akıllı Tarama");
    EXPECT_EQ(tray::tray_menu_entries("ar", false)[2].text, "عرض سرعة الشبكة");
    EXPECT_FALSE(tray::tray_menu_entries("en", false)[2].checked);
}

TEST_F(Desk, TrayHandlers) {
    tray::on_tray_icon_event(app, tray::MouseButton::Left, tray::ButtonState::Up);
    EXPECT_EQ(host.take(), (Strings{"unminimize main", "show main", "focus main"}));
    tray::on_tray_icon_event(app, tray::MouseButton::Left, tray::ButtonState::Down);
    tray::on_tray_icon_event(app, tray::MouseButton::Right, tray::ButtonState::Up);
    tray::on_tray_menu_event(app, "nothing");
    EXPECT_TRUE(host.take().empty());

    tray::on_tray_menu_event(app, "scan");
    EXPECT_EQ(host.take(), (Strings{"unminimize main", "show main", "focus main"}));
    EXPECT_EQ(host.events, Strings{"tray-smart-scan null"});

    set([](settings::Settings& s) { s.close_action = "tray"; });
    tray::on_tray_menu_event(app, "quit");
    EXPECT_EQ(host.take(), Strings{"exit 0"});
}

TEST_F(Desk, TrayWidgetItemSwitchesTheWidgetAndTheSetting) {
    host.primary = monitor_with_work_area(1920, 1080, 1.0);
    tray::on_tray_menu_event(app, "widget");
    EXPECT_EQ(host.take(), (Strings{"check widget on", "create widget 1710,940"}));
    EXPECT_TRUE(app::settings_snapshot(state).network_widget);
    EXPECT_NE(m.fs.read_file(kSettingsPath)->find("\"networkWidget\": true"), std::string::npos);
    EXPECT_EQ(events_named("settings-changed"), Strings{"settings-changed null"});

    tray::on_tray_menu_event(app, "widget");
    EXPECT_EQ(host.take(), (Strings{"check widget off", "hide widget"}));
    EXPECT_FALSE(app::settings_snapshot(state).network_widget);
    EXPECT_TRUE(state.tray_widget_checked.value == false);
}

TEST_F(Desk, TrayMenuFollowsTheLanguage) {
    set([](settings::Settings& s) {
        s.language = "ar";
        s.network_widget = true;
    });
    ASSERT_TRUE(tray::build_tray_menu(app, app::settings_snapshot(state)).ok());
    EXPECT_EQ(host.tray[0].text, "فتح Orvik Cleaner");
    EXPECT_TRUE(host.tray[2].checked);
}

TEST(WidgetPosition, Table) {
    auto mon = [](int32_t x, int32_t y, uint32_t w, uint32_t h, double scale) {
        host::Monitor m;
        m.x = x;
        m.y = y;
        m.width = w;
        m.height = h;
        m.scale = scale;
        return m;
    };
    const auto primary = mon(0, 0, 1920, 1080, 1.0);
    const auto left = mon(-1920, 0, 1920, 1080, 1.0);
    using Pos = std::optional<settings::WidgetPos>;
    using Mons = std::optional<std::vector<host::Monitor>>;
    struct Row {
        const char* name;
        Pos saved;
        Mons monitors;
        std::optional<host::Monitor> primary;
        widget::Position expected;
    } rows[] = {
        {"no saved place, 1920x1080 at 1.0", std::nullopt, std::nullopt, primary, {1710, 940}},
        {"no saved place, 2880x1620 at 1.5", std::nullopt, std::nullopt, mon(0, 0, 2880, 1620, 1.5), {1710, 940}},
        {"saved on a monitor left of the primary", settings::WidgetPos{-1700, 20}, Mons{{primary, left}}, primary,
         {-1700, 20}},
        {"saved on a monitor no longer there", settings::WidgetPos{-1700, 20}, Mons{{primary}}, primary, {1710, 940}},
        {"centre just outside the right edge", settings::WidgetPos{1834, 0}, Mons{{primary}}, primary, {1710, 940}},
        {"centre just inside the right edge", settings::WidgetPos{1833, 0}, Mons{{primary}}, primary, {1833, 0}},
        {"monitors unknown: the saved place", settings::WidgetPos{5000, 5000}, std::nullopt, primary, {5000, 5000}},
        {"no primary monitor", std::nullopt, std::nullopt, std::nullopt, {1710, 940}},
        {"primary of scale zero", std::nullopt, std::nullopt, mon(0, 0, 1920, 1080, 0.0), {1710, 940}},
        {"primary not at the origin", std::nullopt, std::nullopt, mon(100, 100, 1280, 1024, 1.0), {1070, 884}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto p = widget::widget_position(row.saved, row.monitors, [&] { return row.primary; });
        EXPECT_EQ(p, row.expected);
    }
}

TEST_F(Desk, WidgetShowHideKeepsAnExistingWindow) {
    set([](settings::Settings& s) { s.widget_pos = settings::WidgetPos{10, 10}; });
    host.all_monitors = std::vector<host::Monitor>{monitor_with_work_area(1920, 1080, 1.0)};
    widget::show_widget_window(app, false);
    EXPECT_EQ(host.take(), Strings{"check widget off"}) << "hiding creates nothing";
    widget::show_widget_window(app, true);
    EXPECT_EQ(host.take(), (Strings{"check widget on", "create widget 10,10"}));
    EXPECT_EQ(host.primary_queries, 0);
    set([](settings::Settings& s) { s.widget_pos = settings::WidgetPos{500, 500}; });
    widget::show_widget_window(app, false);
    widget::show_widget_window(app, true);
    EXPECT_EQ(host.take(), (Strings{"check widget off", "hide widget", "check widget on", "show widget"}));
}

TEST_F(Desk, SaveWidgetPositionStoresAndWritesOnly) {
    auto reply = call("save_widget_pos", Json{{"x", -1700}, {"y", 20}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_TRUE(reply.value().is_null());
    EXPECT_EQ(app::settings_snapshot(state).widget_pos, (settings::WidgetPos{-1700, 20}));
    auto file = m.fs.read_file(kSettingsPath);
    ASSERT_TRUE(file.ok());
    EXPECT_NE(file->find("-1700"), std::string::npos);
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.take().empty()) << "no window moves";
    EXPECT_FALSE(call("save_widget_pos", Json{{"x", 1.5}, {"y", 2}}).ok());
    EXPECT_FALSE(call("save_widget_pos", Json{{"x", 1}}).ok());
    EXPECT_FALSE(call("save_widget_pos", Json{{"x", 3000000000LL}, {"y", 0}}).ok());
}

TEST_F(Desk, SetWidgetVisibleWhileHiddenStillWritesAndTells) {
    auto reply = call("set_widget_visible", Json{{"visible", false}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(host.take(), Strings{"check widget off"});
    EXPECT_TRUE(m.fs.read_file(kSettingsPath).ok());
    EXPECT_EQ(events_named("settings-changed").size(), 1u);
    EXPECT_FALSE(call("set_widget_visible", Json{{"visible", "no"}}).ok());
}

TEST_F(Desk, AppInfoDescribesTheInstallation) {
    // Signed in as the program's own user: nothing keeps Launch on Startup off.
    m.env.session = platform::SessionUser{"PC-01\\me", false, "S-1-5-21-7-1001", std::nullopt};
    auto reply = call("app_info");
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json& info = reply.value();
    EXPECT_EQ(info.dump().substr(0, 21), "{\"version\":\"1.1.1\",\"r");
    EXPECT_FALSE(info["rulesVersion"].get<std::string>().empty());
    EXPECT_GT(info["rulesCount"].get<uint64_t>(), 1000u);
    EXPECT_EQ(info["dataDir"], testing::MemoryPlatform::kDataDir);
    auto keys = Strings{};
    for (auto& [k, v] : info.items()) keys.push_back(k);
    EXPECT_EQ(keys, (Strings{"version", "rulesVersion", "rulesCount", "dataDir"}));
    // Without the signed-in user's SID no task can be named for that user.
    m.env.session.reset();
    EXPECT_EQ(call("app_info").value()["startupBlocked"], "unknownUser");
}

struct PageCalls : Desk {
    bridge::Outcome page(std::string_view label, std::string_view cmd, const Json& args = Json::object()) {
        auto promise = std::make_shared<std::promise<bridge::Outcome>>();
        auto future = promise->get_future();
        auto count = std::make_shared<int>(0);
        host::dispatch_page_call(app, table, capability, label, cmd, args, [promise, count](const bridge::Outcome& o) {
            if ((*count)++ == 0) promise->set_value(o);
        });
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return bridge::Outcome::failure("timeout");
        return future.get();
    }
    config::Capability capability = config::app_capability();
};

TEST_F(PageCalls, FrameworkCallsAreCheckedThenCarriedOut) {
    EXPECT_TRUE(page("main", "plugin:window|minimize").ok());
    EXPECT_TRUE(page("main", "plugin:window|start_dragging").ok());
    EXPECT_EQ(host.take(), (Strings{"minimize main", "drag main"}));

    auto refused = page("main", "plugin:window|set_size", Json{{"width", 10}, {"height", 10}});
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(host.take().empty());

    EXPECT_FALSE(page("main", "plugin:opener|open_url", Json{{"url", "file:///etc/passwd"}}).ok());
    EXPECT_TRUE(host.take().empty()) << "nothing opened";
    EXPECT_TRUE(page("main", "plugin:opener|open_url", Json{{"url", "https://example.org"}}).ok());
    EXPECT_EQ(host.take(), Strings{"open https://example.org"});

    // Another window's page reaches neither framework calls nor commands.
    EXPECT_FALSE(page("other", "plugin:window|minimize").ok());
    EXPECT_FALSE(page("other", "show_main").ok());
    EXPECT_TRUE(host.take().empty());

    auto missing = page("main", "no_such_command");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Command no_such_command not found");
}

TEST_F(PageCalls, WidgetWindowHasTheSameRights) {
    host.scale = 1.5;
    auto scale = page("widget", "plugin:window|scale_factor");
    ASSERT_TRUE(scale.ok());
    EXPECT_EQ(scale.value(), 1.5);
    host.popup_choice = "hide";
    auto chosen = page("widget", "plugin:menu|popup",
                       Json{{"items", Json::array({Json{{"id", "open"}, {"text", "Open"}}, Json{{"id", "hide"}, {"text", "Hide"}}})}});
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen.value(), "hide");
    EXPECT_EQ(host.popup.size(), 2u);
    EXPECT_TRUE(page("widget", "show_main").ok());
    // Closing the widget's page hides it; closing the main one follows the close action.
    host.take();
    set([](settings::Settings& s) { s.close_action = "tray"; });
    EXPECT_TRUE(page("widget", "plugin:window|close").ok());
    EXPECT_TRUE(page("main", "plugin:window|close").ok());
    EXPECT_EQ(host.take(), (Strings{"hide widget", "hide main"}));
}

TEST_F(PageCalls, HomeFolderComesFromThePlatform) {
    EXPECT_FALSE(page("main", "plugin:path|resolve_directory", Json{{"directory", "home"}}).ok());
    m.env.vars["USERPROFILE"] = "C:\\Users\\me";
    auto home = page("main", "plugin:path|resolve_directory", Json{{"directory", "home"}});
    ASSERT_TRUE(home.ok()) << home.error();
    EXPECT_EQ(home.value(), "C:\\Users\\me");
    EXPECT_FALSE(page("main", "plugin:path|resolve_directory", Json{{"directory", "temp"}}).ok());
    EXPECT_FALSE(page("main", "plugin:updater|check").ok());
}

}  // namespace
}  // namespace orvik
