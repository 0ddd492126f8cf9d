// Starts the gtk host under a display (Xvfb in CTest) with a notification area in it, waits for
// the embedded page, makes a command round trip and an event, hands it a second launch, and
// saves a screenshot. A GLib critical anywhere on the way fails the test.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "config/assets.h"
#include "config/configuration.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/gtk_impl.h"
#include "app/command_registration.h"
#include "app/main_window.h"
#include "tray/tray.h"
#include "widget/widget.h"
#include "app/app_state.h"
#include "unit/app_support/memory_platform.h"

namespace orvik::host::gtk {
namespace {

// Turns the main loop until `done` or the time is up.
bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The exported menu's item labelled `label`, as a StatusNotifierItem host sees it.
DbusmenuMenuitem* exported_item(DbusmenuMenuitem* root, std::string_view label) {
    for (GList* child = dbusmenu_menuitem_get_children(root); child; child = child->next) {
        auto* item = static_cast<DbusmenuMenuitem*>(child->data);
        const char* text = dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_LABEL);
        if (text && label == text) return item;
    }
    return nullptr;
}

// Collects the GLib criticals logged while it lives (they still print, for ctest to see too).
class CriticalWatch {
public:
    CriticalWatch() { m_previous = g_log_set_default_handler(&CriticalWatch::handle, this); }
    CriticalWatch(const CriticalWatch&) = delete;
    CriticalWatch& operator=(const CriticalWatch&) = delete;
    ~CriticalWatch() {
        g_log_set_default_handler(m_previous, nullptr);
        for (const std::string& message : m_criticals) ADD_FAILURE() << "a GLib critical: " << message;
    }

private:
    static void handle(const char* domain, GLogLevelFlags level, const char* message, gpointer data) {
        if (level & G_LOG_LEVEL_CRITICAL)
            static_cast<CriticalWatch*>(data)->m_criticals.push_back(std::string(domain ? domain : "") + ": " + message);
        g_log_default_handler(domain, level, message, nullptr);
    }
    GLogFunc m_previous = nullptr;
    std::vector<std::string> m_criticals;
};

// A notification area on the test's display: trayer, an XEmbed tray manager, which the
// indicator falls back to without a StatusNotifier watcher on the session bus (ctest gives the
// test none). The icon's start there is where GDK once logged a critical at every start.
class NotificationArea {
public:
    ~NotificationArea() { stop(); }

    // Empty, or why there is no notification area.
    std::string start() {
        gchar* program = g_find_program_in_path("trayer");
        if (!program) return "trayer is not installed (tools/install-deps installs it)";
        const gchar* argv[] = {program, "--edge", "top", "--align", "right", "--widthtype", "request",
                               "--height", "24", nullptr};
        GError* error = nullptr;
        bool spawned = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                                     GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                                     nullptr, &m_pid, &error);
        g_free(program);
        if (!spawned) {
            std::string reason = std::string("cannot start trayer: ") + error->message;
            g_error_free(error);
            return reason;
        }
        if (!wait_for(true)) return "trayer did not take the notification area within 10 s";
        return {};
    }

    // Ends trayer; the icon's notification area goes with it.
    bool stop() {
        if (m_pid <= 0) return true;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        g_spawn_close_pid(m_pid);
        m_pid = 0;
        return wait_for(false);
    }

private:
    static bool wait_for(bool present) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (xembed_tray_present() != present) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    GPid m_pid = 0;
};

// Whether the notification area has mapped an icon (a GtkPlug, as GtkStatusIcon makes it) of
// this process since its start.
class IconMapped {
public:
    IconMapped() {
        g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
        m_signal = g_signal_lookup("map-event", GTK_TYPE_WIDGET);
        m_hook = g_signal_add_emission_hook(
            m_signal, 0,
            [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
                // By name: gtkx.h brings Xlib's names, which clash with ours.
                GType plug = g_type_from_name("GtkPlug");
                GObject* widget = static_cast<GObject*>(g_value_get_object(&params[0]));
                if (plug && G_TYPE_CHECK_INSTANCE_TYPE(widget, plug)) static_cast<IconMapped*>(data)->m_icon = widget;
                return TRUE;
            },
            this, nullptr);
    }
    IconMapped(const IconMapped&) = delete;
    IconMapped& operator=(const IconMapped&) = delete;
    ~IconMapped() { g_signal_remove_emission_hook(m_signal, m_hook); }
    bool operator()() const { return m_icon != nullptr; }
    // The icon's widget, last mapped.
    GtkWidget* icon() const { return GTK_WIDGET(m_icon); }

private:
    guint m_signal = 0;
    gulong m_hook = 0;
    GObject* m_icon = nullptr;
};

DbusmenuMenuitem* exported_root(DbusmenuServer* server) {
    DbusmenuMenuitem* root = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
    if (root) g_object_unref(root);  // the server keeps it
    return root;
}

// The program's pieces over a memory machine, built into a host as main builds them.
struct Program {
    testing::MemoryPlatform machine;
    app::AppState state;
    bridge::Pools pools;
    bridge::CommandTable table = app::make_command_table();
    std::optional<app::App> app;

    bool build(GtkHost& host) {
        app.emplace(machine.platform, host, state, pools);
        auto configuration = config::build_configuration();
        return configuration.ok() && host.build(*app, table, *configuration).ok();
    }
};

std::string run_script(GtkHost& host, std::string_view label, std::string script) {
    std::optional<std::string> result;
    host.evaluate(label, std::move(script), [&](std::string r) { result = std::move(r); });
    if (!spin_until([&] { return result.has_value(); })) return "error: timeout";
    return *result;
}

TEST(GtkHost, Smoke) {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    if (config::assets().empty()) GTEST_SKIP() << "the interface was not built (no dist/ at configure time)";
    CriticalWatch criticals;

    bool painted = false;
    auto started = std::chrono::steady_clock::now();
    GtkHostOptions options;
    options.instance_key = "orvik-smoke-" + std::to_string(::getpid());
    options.on_main_painted = [&] { painted = true; };
    auto host = GtkHost::open(options);
    ASSERT_TRUE(host) << "cannot open the display";
    NotificationArea area;
    std::string no_area = area.start();
    ASSERT_EQ(no_area, "") << "the test needs a notification area";
    IconMapped icon_mapped;
    ASSERT_FALSE(host->hand_over_to_running_instance({"orvik-cleaner"})) << "no other instance runs";

    Program program;
    program.machine.env.vars["USERPROFILE"] = "C:\\Users\\me";
    app::AppState& state = program.state;
    {
        std::lock_guard<std::mutex> guard(state.settings.lock);
        state.settings.value.language = "en";
    }
    ASSERT_TRUE(program.build(*host));
    app::App& app = *program.app;
    ASSERT_TRUE(app::setup_windows(app, {"orvik-cleaner"}).ok());

    // The page: loaded, its script ran, painted. The icon: in the notification area.
    ASSERT_TRUE(spin_until([&] { return painted; })) << "the main window never painted its page";
    EXPECT_TRUE(spin_until([&] { return icon_mapped(); }, std::chrono::seconds(10))) << "the notification area never showed the icon";
    auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf("start-up to a painted window: %.0f ms (see bench/gtk_startup_bench for the figure)\n", elapsed);
    EXPECT_EQ(run_script(*host, "main", "return document.title"), "\"Orvik Cleaner\"");
    // Xvfb's 1366 x 768 screen fits the window by 768 / 780.
    auto inner = host->inner_size("main");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->height, 768u);
    EXPECT_EQ(inner->width, 1083u);
    EXPECT_EQ(run_script(*host, "main", "return Math.abs(innerWidth - 1100) <= 1"), "true") << "zoomed by the same factor";

    // A command round trip, a refused framework call and an unknown command.
    EXPECT_EQ(run_script(*host, "main",
                         "const r = await window.webkit.messageHandlers.orvik.postMessage("
                         "JSON.stringify({cmd: 'app_info', args: {}})); return JSON.parse(r).version;"),
              "\"1.1.1\"");
    std::string refused = run_script(*host, "main",
                                     "try { await window.webkit.messageHandlers.orvik.postMessage(JSON.stringify("
                                     "{cmd: 'plugin:window|set_size', args: {}})); return 'allowed'; }"
                                     " catch (e) { return String(e.message || e); }");
    EXPECT_NE(refused.find("not allowed"), std::string::npos) << refused;
    std::string missing = run_script(*host, "main",
                                     "try { await window.webkit.messageHandlers.orvik.postMessage(JSON.stringify("
                                     "{cmd: 'no_such', args: {}})); return 'found'; }"
                                     " catch (e) { return String(e.message || e); }");
    EXPECT_NE(missing.find("Command no_such not found"), std::string::npos) << missing;

    // An event: the tray's Smart Scan reaches the page.
    run_script(*host, "main",
               "window.__got = []; const prev = window.__ORVIK__;"
               "window.__ORVIK__ = { event(n, p) { window.__got.push([n, p]); if (prev) prev.event(n, p); } };"
               "return true;");
    tray::on_tray_menu_event(app, "scan");
    std::string got;
    ASSERT_TRUE(spin_until([&] {
        got = run_script(*host, "main", "return window.__got");
        return got != "[]";
    }));
    // The page answers the event by starting a scan, whose progress may already follow it.
    EXPECT_EQ(got.rfind("[[\"tray-smart-scan\",null]", 0), 0u) << got;

    // A second launch hands over and brings the hidden window back.
    host->hide_window("main");
    bool handed = false;
    std::thread second([&] { handed = hand_over_to(host->instance_key(), {"orvik-cleaner", "--autostart"}); });
    spin_until([&] { return handed; }, std::chrono::seconds(15));
    second.join();
    EXPECT_TRUE(handed);

    // The screenshot, under the build folder.
    std::string shot = std::string(ORVIK_BINARY_DIR) + "/gtk-smoke.png";
    std::optional<bool> saved;
    host->snapshot("main", shot, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(spin_until([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved) << shot;

    // The widget switched by the program sets the tray's check item without running the
    // item's handler, which would switch the widget again, and so on until the stack ran out.
    for (bool on : {true, false, true}) {
        widget::set_network_widget(app, on);
        EXPECT_EQ(app::settings_snapshot(state).network_widget, on);
        std::lock_guard<std::mutex> guard(state.tray_widget_checked.lock);
        EXPECT_EQ(state.tray_widget_checked.value, on);
    }
    EXPECT_TRUE(host->has_window("widget"));

    // Closing with the action "tray" hides the window while the notification area runs; once
    // it is gone, the window would be hidden for good, so closing ends the program instead.
    {
        std::lock_guard<std::mutex> guard(state.settings.lock);
        state.settings.value.close_action = "tray";
    }
    EXPECT_EQ(host->tray_shown(), std::optional<bool>(true));
    EXPECT_TRUE(app::on_main_close_requested(app));
    ASSERT_TRUE(area.stop()) << "trayer kept the notification area";
    spin_until([] { return false; }, std::chrono::seconds(0));
    EXPECT_EQ(host->tray_shown(), std::optional<bool>(false));
    if (app::on_main_close_requested(app)) {
        ADD_FAILURE() << "the window was hidden with no notification area to bring it back";
        host->request_exit(0);
    }
    EXPECT_EQ(host->run(), 0);
}

// The tray menu as a notification area drives it (the menu the indicator exports, and its
// GTK menu for XEmbed trays): laid out right to left in Arabic and Uyghur, opened and closed,
// and Exit chosen from it, with the icon in a notification area. GLib's criticals on the way
// fail the test.
TEST(GtkHost, TrayMenu) {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    CriticalWatch criticals;
    GtkHostOptions options;
    options.instance_key = "orvik-smoke-tray-" + std::to_string(::getpid());
    auto host = GtkHost::open(options);
    ASSERT_TRUE(host) << "cannot open the display";
    NotificationArea area;
    std::string no_area = area.start();
    ASSERT_EQ(no_area, "") << "the test needs a notification area";
    IconMapped icon_mapped;
    Program program;
    ASSERT_TRUE(program.build(*host));
    app::App& app = *program.app;
    // As the program runs: its windows, the widget among them, and the tray menu.
    if (!config::assets().empty()) {
        ASSERT_TRUE(app::setup_windows(app, {"orvik-cleaner"}).ok());
        widget::set_network_widget(app, true);
    }

    GObject* indicator = host->tray_indicator();
    ASSERT_TRUE(indicator);
    EXPECT_TRUE(spin_until([&] { return icon_mapped(); }, std::chrono::seconds(10))) << "the notification area never showed the icon";
    DbusmenuServer* server = nullptr;
    auto settings = app::settings_snapshot(program.state);
    struct Case {
        const char* language;
        GtkTextDirection direction;
        const char* exit;
    };
    for (const Case& c : {Case{"ar", GTK_TEXT_DIR_RTL, "خروج"}, Case{"ug", GTK_TEXT_DIR_RTL, "چېكىنىش"},
                          Case{"tr", GTK_TEXT_DIR_LTR, "Çıkış"}, Case{"en", GTK_TEXT_DIR_LTR, "Exit"}}) {
        SCOPED_TRACE(c.language);
        settings.language = c.language;
        ASSERT_TRUE(tray::build_tray_menu(app, settings).ok());
        if (server) g_object_unref(server);
        g_object_get(indicator, "dbus-menu-server", &server, nullptr);
        ASSERT_TRUE(server);
        GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator));
        ASSERT_TRUE(menu);
        EXPECT_EQ(gtk_widget_get_direction(GTK_WIDGET(menu)), c.direction);
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* i = items; i; i = i->next) EXPECT_EQ(gtk_widget_get_direction(GTK_WIDGET(i->data)), c.direction);
        g_list_free(items);
        EXPECT_EQ(dbusmenu_server_get_text_direction(server),
                  c.direction == GTK_TEXT_DIR_RTL ? DBUSMENU_TEXT_DIRECTION_RTL : DBUSMENU_TEXT_DIRECTION_LTR);
        DbusmenuMenuitem* root = exported_root(server);
        ASSERT_TRUE(root);
        EXPECT_TRUE(exported_item(root, c.exit));
    }

    // Opened and closed twice, as the notification area does when the icon is clicked.
    DbusmenuMenuitem* root = exported_root(server);
    for (int round = 0; round < 2; ++round) {
        dbusmenu_menuitem_send_about_to_show(root, nullptr, nullptr);
        dbusmenu_menuitem_handle_event(root, DBUSMENU_MENUITEM_EVENT_OPENED, g_variant_new_int32(0), 0);
        spin_until([] { return false; }, std::chrono::seconds(0));
        dbusmenu_menuitem_handle_event(root, DBUSMENU_MENUITEM_EVENT_CLOSED, g_variant_new_int32(0), 0);
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }
    // In the XEmbed tray: the icon's menu key (a right click does the same) opens the GTK menu,
    // and the middle button chooses Open.
    GtkWidget* icon = icon_mapped.icon();
    ASSERT_TRUE(icon);
    GtkWidget* menu = GTK_WIDGET(app_indicator_get_menu(APP_INDICATOR(indicator)));
    gboolean handled = FALSE;
    g_signal_emit_by_name(icon, "popup-menu", &handled);
    EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(menu); }, std::chrono::seconds(5)))
        << "the icon's menu did not open";
    gtk_menu_popdown(GTK_MENU(menu));
    GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
    release->button.button = 2;
    release->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(icon)));
    handled = FALSE;
    g_signal_emit_by_name(icon, "button-release-event", release, &handled);
    gdk_event_free(release);
    EXPECT_TRUE(handled) << "the middle button did not choose Open";

    // Exit chosen from the menu ends the program cleanly.
    DbusmenuMenuitem* exit = exported_item(root, "Exit");
    ASSERT_TRUE(exit);
    dbusmenu_menuitem_handle_event(exit, DBUSMENU_MENUITEM_EVENT_ACTIVATED, g_variant_new_int32(0), 0);
    EXPECT_EQ(host->run(), 0);
    g_object_unref(server);
}

}  // namespace
}  // namespace orvik::host::gtk
