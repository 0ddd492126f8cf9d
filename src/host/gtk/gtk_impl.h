// The gtk host's shared state, split by responsibility over gtk_window.cpp (windows and their
// views), gtk_tray.cpp (the notification-area icon and its menu), gtk_channel.cpp (pages,
// calls and events) and gtk_host.cpp (start, loop, single instance, dialogs).
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "host/gtk/gtk_host.h"
#include "host/shared/main_thread.h"
#include "host/shared/web_resources.h"

// Lambdas as signal handlers: their bodies may hold commas a one-argument macro would split.
#define ORVIK_CALLBACK(...) G_CALLBACK((__VA_ARGS__))

namespace orvik::host::gtk {

extern const unsigned char kIconPng[];
extern const unsigned kIconPngSize;

// Whether an XEmbed tray manager runs on the display (gtk_xembed.cpp).
bool xembed_tray_present();

// A new indicator whose XEmbed-tray icon starts without a critical (gtk_tray_icon.cpp).
AppIndicator* new_indicator(const char* id, const char* icon_name, const char* icon_theme_path);

inline constexpr const char* kPageOrigin = "orvik://localhost/";
inline constexpr const char* kAssetOrigin = "asset://localhost/";

struct View {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    GdkEvent* last_press = nullptr;  // for window drags and pop-up menus
    int last_x = INT32_MIN;
    int last_y = INT32_MIN;
    bool painted = false;
};

struct GtkHost::Impl {
    GtkHostOptions options;
    std::thread::id main_thread;
    app::App* app = nullptr;
    const bridge::CommandTable* table = nullptr;
    config::Capability capability;
    std::string csp;
    WebKitWebContext* context = nullptr;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views;
    AppIndicator* indicator = nullptr;
    GtkWidget* tray_menu = nullptr;
    GtkWidget* tray_anchor = nullptr;  // the tray menus' attach widget, in no window
    std::map<std::string, GtkWidget*> tray_items;
    std::string icon_dir;
    GdkPixbuf* icon = nullptr;
    GSocketService* instance_service = nullptr;
    std::atomic<int> exit_code{0};
    std::atomic<bool> exit_requested{false};
    bool loop_running = false;
    std::atomic<bool> loop_done{false};

    bool on_main() const { return std::this_thread::get_id() == main_thread; }

    // Runs `f` on the main thread and waits for its result (at once when already there).
    template <typename F>
    auto sync(F f) -> decltype(f()) {
        return call_on_main(on_main(), loop_done, [this](std::function<void()> work) { post(std::move(work)); },
                            std::move(f));
    }

    // Runs `work` now on the main thread, else queues it for the main loop. (GLib's
    // g_main_context_invoke would run it on the calling thread whenever the loop is not
    // running, before and after it: GTK touched from a worker while the main thread changes
    // the same windows.)
    // Work still queued when the host goes is dropped, not run on what is gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

    void post(std::function<void()> work) {
        if (on_main()) return work();
        struct Queued {
            std::function<void()> work;
            std::shared_ptr<std::atomic<bool>> alive;
        };
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* queued = static_cast<Queued*>(data);
                if (*queued->alive) queued->work();
                return G_SOURCE_REMOVE;
            },
            new Queued{std::move(work), alive}, [](gpointer data) { delete static_cast<Queued*>(data); });
    }

    View* view(std::string_view label) {
        auto it = views.find(label);
        return it == views.end() ? nullptr : it->second.get();
    }

    // --- windows (gtk_window.cpp) ----------------------------------------------------------
    static Monitor monitor_of(GdkMonitor* m);
    View* add_view(const std::string& label, GtkWidget* window);
    void create_main(const config::WindowConfig& w);
    void create_widget(double x, double y);

    // --- tray (gtk_tray.cpp) ---------------------------------------------------------------
    void create_tray();
    Status apply_tray_menu(const std::vector<MenuEntry>& entries);
    // Sets a check item without running its handler: only the user's choice is an event.
    void set_check_quietly(std::string_view id, bool checked);
    static void on_tray_item_activate(GtkMenuItem* item, gpointer data);
    // Whether a notification area takes the icon now: a StatusNotifier watcher on the session
    // bus (the indicator's own protocol) or an XEmbed tray manager (its fallback).
    bool tray_shown() const;

    // --- pages, calls and events (gtk_channel.cpp) -------------------------------------------
    void register_schemes();
    WebKitWebView* make_web_view(View* v);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data);
    static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer data);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data);
    static void on_page_request(WebKitURISchemeRequest* request, gpointer data);
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer data);
    static void answer(WebKitURISchemeRequest* request, WebResource resource);
    static void fail(WebKitURISchemeRequest* request, const std::string& text);
    static void respond(WebKitURISchemeRequest* request, std::string bytes, const std::string& type, const char* csp);
    void evaluate_in(View* v, const std::string& script);
    void send_event(View* v, std::string_view event, const std::string& payload);

    // --- single instance (gtk_host.cpp) ------------------------------------------------------
    std::string instance_name() const;
};

}  // namespace orvik::host::gtk
