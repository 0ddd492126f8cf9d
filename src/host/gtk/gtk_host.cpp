#include "host/gtk/gtk_host.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include "host/page_calls.h"
#include "host/shared/web_resources.h"
#include "host/shared/main_thread.h"
#include "app/second_instance.h"
#include "app/main_window.h"
#include "tray/tray.h"

// Lambdas as signal handlers: their bodies may hold commas a one-argument macro would split.
#define ORVIK_CALLBACK(...) G_CALLBACK((__VA_ARGS__))

namespace orvik::host::gtk {

extern const unsigned char kIconPng[];
extern const unsigned kIconPngSize;

namespace {

constexpr const char* kPageOrigin = "orvik://localhost/";
constexpr const char* kAssetOrigin = "asset://localhost/";

std::string js_string(std::string_view text) { return Json(std::string(text)).dump(); }

}  // namespace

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

    void post(std::function<void()> work) {
        auto* boxed = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    View* view(std::string_view label) {
        auto it = views.find(label);
        return it == views.end() ? nullptr : it->second.get();
    }

    int window_scale(View* v) { return v ? gtk_widget_get_scale_factor(v->window) : 1; }

    static Monitor monitor_of(GdkMonitor* m) {
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(m, &geometry);
        gdk_monitor_get_workarea(m, &work);
        int scale = gdk_monitor_get_scale_factor(m);
        Monitor out;
        out.scale = scale;
        out.x = geometry.x * scale;
        out.y = geometry.y * scale;
        out.width = static_cast<uint32_t>(std::max(0, geometry.width * scale));
        out.height = static_cast<uint32_t>(std::max(0, geometry.height * scale));
        out.work_x = work.x * scale;
        out.work_y = work.y * scale;
        out.work_width = static_cast<uint32_t>(std::max(0, work.width * scale));
        out.work_height = static_cast<uint32_t>(std::max(0, work.height * scale));
        return out;
    }

    // --- pages -------------------------------------------------------------------------------

    WebKitWebView* make_web_view(View* v) {
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "orvik", nullptr);
        g_signal_connect(manager, "script-message-with-reply-received::orvik", G_CALLBACK(on_script_message), v);
        auto* web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                 manager, nullptr));
        g_object_unref(manager);
        WebKitSettings* settings = webkit_web_view_get_settings(web);
        webkit_settings_set_enable_developer_extras(settings, g_getenv("ORVIK_DEVTOOLS") != nullptr);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        g_signal_connect(web, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
        g_signal_connect(web, "button-press-event", G_CALLBACK(on_button_press), v);
        g_signal_connect(web, "load-changed", G_CALLBACK(on_load_changed), v);
        g_object_set_data(G_OBJECT(web), "orvik-host", this);
        return web;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // The windows show only the embedded pages.
            if (!uri || !g_str_has_prefix(uri, kPageOrigin)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
        return FALSE;
    }

    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* v = static_cast<View*>(data);
        if (v->last_press) gdk_event_free(v->last_press);
        v->last_press = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
        return FALSE;
    }

    static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
        auto* v = static_cast<View*>(data);
        if (event != WEBKIT_LOAD_FINISHED || v->label != "main" || v->painted) return;
        auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(web), "orvik-host"));
        if (!self->options.on_main_painted) return;
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(web));
        if (!clock) return;
        // The first frame painted after the page finished loading.
        g_signal_connect(clock, "after-paint", ORVIK_CALLBACK(+[](GdkFrameClock* c, gpointer d) {
                             auto* view = static_cast<View*>(d);
                             auto* host = static_cast<Impl*>(g_object_get_data(G_OBJECT(view->web), "orvik-host"));
                             g_signal_handlers_disconnect_by_data(c, d);
                             if (view->painted) return;
                             view->painted = true;
                             if (host->options.on_main_painted) host->options.on_main_painted();
                         }),
                         v);
        gtk_widget_queue_draw(GTK_WIDGET(web));
    }

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data) {
        auto* v = static_cast<View*>(data);
        auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(v->web), "orvik-host"));
        const char* uri = webkit_web_view_get_uri(v->web);
        if (!uri || !g_str_has_prefix(uri, kPageOrigin) || !self->app) {
            webkit_script_message_reply_return_error_message(reply, "not allowed");
            return TRUE;
        }
        char* text = jsc_value_to_string(value);
        auto parsed = parse_json_strict(text ? text : "");
        g_free(text);
        if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
            webkit_script_message_reply_return_error_message(reply, "malformed call");
            return TRUE;
        }
        std::string cmd = (*parsed)["cmd"].get<std::string>();
        Json args = parsed->contains("args") ? (*parsed)["args"] : Json::object();
        webkit_script_message_reply_ref(reply);
        JSCContext* js = jsc_value_get_context(value);
        g_object_ref(js);
        auto answered = std::make_shared<std::atomic<bool>>(false);
        bridge::ReplyFn respond = [self, reply, js, answered](const bridge::Outcome& outcome) {
            if (answered->exchange(true)) return;
            // Only the text crosses to the main thread, not the value's tree.
            auto deliver = [reply, js, ok = outcome.ok(), text = outcome.ok() ? outcome.value_text() : outcome.error()] {
                if (ok) {
                    JSCValue* result = jsc_value_new_string(js, text.c_str());
                    webkit_script_message_reply_return_value(reply, result);
                    g_object_unref(result);
                } else {
                    webkit_script_message_reply_return_error_message(reply, text.c_str());
                }
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            };
            if (self->on_main()) deliver();
            else self->post(deliver);
        };
        dispatch_page_call(*self->app, *self->table, self->capability, v->label, cmd, args, respond);
        return TRUE;
    }

    // Serves the embedded page and its files.
    static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        answer(request, page_resource(webkit_uri_scheme_request_get_path(request), self->csp));
    }

    // Serves local files as images: asset://localhost/<percent-encoded Windows path>.
    static void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        std::string_view uri = webkit_uri_scheme_request_get_uri(request);
        if (uri.substr(0, std::string_view(kAssetOrigin).size()) != kAssetOrigin || !self->app)
            return fail(request, "not found");
        uri.remove_prefix(std::string_view(kAssetOrigin).size());
        answer(request, local_file_resource(self->app->platform, uri));
    }

    static void answer(WebKitURISchemeRequest* request, WebResource resource) {
        if (resource.status != 200) return fail(request, resource.body);
        respond(request, std::move(resource.body), resource.content_type,
                resource.csp.empty() ? nullptr : resource.csp.c_str());
    }

    static void fail(WebKitURISchemeRequest* request, const std::string& text) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }

    static void respond(WebKitURISchemeRequest* request, std::string bytes, const std::string& type, const char* csp) {
        auto* heap = new std::string(std::move(bytes));
        GBytes* body = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                                  [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
        if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp);
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(body);
    }

    void evaluate_in(View* v, const std::string& script) {
        webkit_web_view_evaluate_javascript(v->web, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    void send_event(View* v, std::string_view event, const std::string& payload) {
        evaluate_in(v, "window.__ORVIK__&&window.__ORVIK__.event(" + js_string(event) + "," + payload + ")");
    }

    // --- windows -----------------------------------------------------------------------------

    View* add_view(const std::string& label, GtkWidget* window) {
        auto v = std::make_unique<View>();
        v->label = label;
        v->window = window;
        View* raw = v.get();
        views[label] = std::move(v);
        raw->web = make_web_view(raw);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(raw->web));
        gtk_widget_show(GTK_WIDGET(raw->web));
        if (icon) gtk_window_set_icon(GTK_WINDOW(window), icon);
        return raw;
    }

    void create_main(const config::WindowConfig& w) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
        gtk_window_set_decorated(GTK_WINDOW(window), w.decorations);
        gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), w.skip_taskbar);
        gtk_window_set_keep_above(GTK_WINDOW(window), w.always_on_top);
        gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(w.width), static_cast<int>(w.height));
        if (w.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        View* v = add_view(w.label, window);
        // A window that is not resizable takes the size its content asks for.
        gtk_widget_set_size_request(GTK_WIDGET(v->web), static_cast<int>(w.min_width.value_or(w.width)),
                                    static_cast<int>(w.min_height.value_or(w.height)));
        g_signal_connect(window, "delete-event", ORVIK_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                             auto* self = static_cast<Impl*>(d);
                             if (self->app) app::on_main_close_requested(*self->app);
                             return TRUE;  // hidden, or the loop is ending
                         }),
                         this);
        gtk_widget_realize(window);
        webkit_web_view_load_uri(v->web, (std::string(kPageOrigin) + w.url).c_str());
    }

    void create_widget(double x, double y) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "Orvik Network Speed");
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
        gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
        gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
        // Shown without taking the keyboard from the window the user works in.
        gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
        gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
        GdkScreen* screen = gtk_widget_get_screen(window);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
        View* v = add_view("widget", window);
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(v->web, &clear);
        gtk_widget_set_size_request(GTK_WIDGET(v->web), 172, 48);
        gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
        g_signal_connect(window, "configure-event", ORVIK_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer d) -> gboolean {
                             auto* view = static_cast<View*>(d);
                             auto* self = static_cast<Impl*>(g_object_get_data(G_OBJECT(view->web), "orvik-host"));
                             int px, py;
                             gtk_window_get_position(GTK_WINDOW(w), &px, &py);
                             if (px == view->last_x && py == view->last_y) return FALSE;
                             view->last_x = px;
                             view->last_y = py;
                             int scale = gtk_widget_get_scale_factor(w);
                             Json position{{"x", px * scale}, {"y", py * scale}};
                             self->send_event(view, "window-moved", position.dump());
                             return FALSE;
                         }),
                         v);
        g_signal_connect(window, "destroy", ORVIK_CALLBACK(+[](GtkWidget*, gpointer d) {
                             auto* self = static_cast<Impl*>(d);
                             auto it = self->views.find("widget");
                             if (it != self->views.end()) {
                                 if (it->second->last_press) gdk_event_free(it->second->last_press);
                                 self->views.erase(it);
                             }
                         }),
                         this);
        webkit_web_view_load_uri(v->web, (std::string(kPageOrigin) + "index.html?view=widget").c_str());
        gtk_widget_show(window);
    }

    // --- tray --------------------------------------------------------------------------------

    void create_tray() {
        if (icon_dir.empty()) {
            GError* error = nullptr;
            char* dir = g_dir_make_tmp("orvik-cleaner-XXXXXX", &error);
            if (dir) {
                icon_dir = dir;
                g_free(dir);
                std::string file = icon_dir + "/orvik-cleaner.png";
                g_file_set_contents(file.c_str(), reinterpret_cast<const char*>(kIconPng), kIconPngSize, nullptr);
            } else {
                g_clear_error(&error);
            }
        }
        indicator = app_indicator_new_with_path(config::kIdentifier, "orvik-cleaner",
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
        app_indicator_set_title(indicator, std::string(tray::kTooltip).c_str());
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    }

    Status apply_tray_menu(const std::vector<MenuEntry>& entries) {
        GtkWidget* menu = gtk_menu_new();
        std::map<std::string, GtkWidget*> items;
        for (const MenuEntry& e : entries) {
            GtkWidget* item;
            if (e.kind == MenuEntry::Kind::Separator) {
                item = gtk_separator_menu_item_new();
            } else if (e.kind == MenuEntry::Kind::Check) {
                item = gtk_check_menu_item_new_with_label(e.text.c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
            } else {
                item = gtk_menu_item_new_with_label(e.text.c_str());
            }
            if (e.kind != MenuEntry::Kind::Separator) {
                g_object_set_data_full(G_OBJECT(item), "orvik-id", g_strdup(e.id.c_str()), g_free);
                g_signal_connect(item, "activate", ORVIK_CALLBACK(+[](GtkMenuItem* mi, gpointer d) {
                                     auto* self = static_cast<Impl*>(d);
                                     const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "orvik-id"));
                                     if (self->app && id) tray::on_tray_menu_event(*self->app, id);
                                 }),
                                 this);
                items[e.id] = item;
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            gtk_widget_show(item);
        }
        if (!indicator) return Error::other("the notification-area icon does not exist");
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        // Without a left-click signal from the indicator, the middle button opens the window.
        if (items.count("open")) app_indicator_set_secondary_activate_target(indicator, items["open"]);
        if (tray_menu) gtk_widget_destroy(tray_menu);
        tray_menu = menu;
        tray_items = std::move(items);
        return {};
    }

    // --- single instance ---------------------------------------------------------------------

    std::string instance_name() const {
        if (!options.instance_key.empty()) return options.instance_key;
        const char* machine = g_getenv("ORVIK_MACHINE");
        std::string key = std::string(config::kIdentifier) + "-sim-" + std::to_string(getuid());
        if (machine && *machine) {
            char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, machine, -1);
            key += "-" + std::string(digest).substr(0, 16);
            g_free(digest);
        }
        return key;
    }
};

std::unique_ptr<GtkHost> GtkHost::open(GtkHostOptions options) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->main_thread = std::this_thread::get_id();
    GInputStream* png = g_memory_input_stream_new_from_data(kIconPng, kIconPngSize, nullptr);
    impl->icon = gdk_pixbuf_new_from_stream(png, nullptr, nullptr);
    g_object_unref(png);
    return std::unique_ptr<GtkHost>(new GtkHost(std::move(impl)));
}

GtkHost::GtkHost(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

GtkHost::~GtkHost() {
    Impl& d = *m_impl;
    if (d.instance_service) {
        g_socket_service_stop(d.instance_service);
        g_object_unref(d.instance_service);
    }
    for (auto& [label, v] : d.views) {
        if (v->last_press) gdk_event_free(v->last_press);
        g_signal_handlers_disconnect_by_data(v->window, &d);
        gtk_widget_destroy(v->window);
    }
    d.views.clear();
    if (d.indicator) g_object_unref(d.indicator);
    if (!d.icon_dir.empty()) {
        g_remove((d.icon_dir + "/orvik-cleaner.png").c_str());
        g_rmdir(d.icon_dir.c_str());
    }
    if (d.icon) g_object_unref(d.icon);
}

bool hand_over_to(const std::string& instance_key, const std::vector<std::string>& args) {
    GSocketAddress* address =
        g_unix_socket_address_new_with_type(instance_key.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
    GSocketClient* client = g_socket_client_new();
    // The running instance has ten seconds to take the launch over.
    g_socket_client_set_timeout(client, 10);
    GSocketConnection* connection = g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    g_object_unref(client);
    g_object_unref(address);
    if (!connection) return false;
    char* cwd = g_get_current_dir();
    std::string text = app::encode_hand_over({args, cwd ? cwd : ""}) + "\n";
    g_free(cwd);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
    g_output_stream_flush(out, nullptr, nullptr);
    char ack[8];
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    g_input_stream_read(in, ack, sizeof ack, nullptr, nullptr);
    g_object_unref(connection);
    return true;
}

std::string GtkHost::instance_key() const { return m_impl->instance_name(); }

bool GtkHost::hand_over_to_running_instance(const std::vector<std::string>& args) {
    Impl& d = *m_impl;
    std::string name = d.instance_name();
    GSocketAddress* address = g_unix_socket_address_new_with_type(name.c_str(), -1, G_UNIX_SOCKET_ADDRESS_ABSTRACT);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A running instance answers: hand it our command line and wait for its word.
        if (hand_over_to(name, args)) {
            g_object_unref(address);
            return true;
        }
        // Nobody answers: become the running instance.
        GSocketService* service = g_socket_service_new();
        if (g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                          G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr)) {
            g_signal_connect(service, "incoming",
                             ORVIK_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*,
                                            gpointer data) -> gboolean {
                                 auto* self = static_cast<Impl*>(data);
                                 char buffer[4096];
                                 GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
                                 GSocket* socket = g_socket_connection_get_socket(connection);
                                 g_socket_set_timeout(socket, 2);
                                 gssize read = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
                                 auto hand_over = app::decode_hand_over(
                                     std::string_view(buffer, read > 0 ? static_cast<size_t>(read) : 0));
                                 if (self->app) app::on_second_instance(*self->app, hand_over.value_or(app::HandOver{}));
                                 GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
                                 g_output_stream_write_all(out, "ok\n", 3, nullptr, nullptr, nullptr);
                                 g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
                                 return TRUE;
                             }),
                             &d);
            g_socket_service_start(service);
            d.instance_service = service;
            g_object_unref(address);
            return false;
        }
        g_object_unref(service);  // another launch got there first: ask it
    }
    g_object_unref(address);
    return false;
}

Status GtkHost::build(app::App& app, const bridge::CommandTable& table, const config::Configuration& configuration) {
    Impl& d = *m_impl;
    d.app = &app;
    d.table = &table;
    d.capability = configuration.capability;
    d.csp = configuration.app.csp;
    d.context = webkit_web_context_new();
    webkit_web_context_set_cache_model(d.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(d.context, "orvik", &Impl::on_page_request, &d, nullptr);
    webkit_web_context_register_uri_scheme(d.context, "asset", &Impl::on_asset_request, &d, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(d.context);
    for (const char* scheme : {"orvik", "asset"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    for (const config::WindowConfig& w : configuration.app.windows)
        if (w.create) d.create_main(w);
    d.create_tray();
    return {};
}

int GtkHost::run() {
    Impl& d = *m_impl;
    if (!d.exit_requested) {
        d.loop_running = true;
        gtk_main();
        d.loop_running = false;
    }
    d.loop_done = true;
    // Work posted just before the end still runs, so that no caller waits for ever.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    return d.exit_code;
}

void GtkHost::evaluate(std::string_view label, std::string script, std::function<void(std::string)> done) {
    m_impl->post([this, label = std::string(label), script = std::move(script), done = std::move(done)] {
        View* v = m_impl->view(label);
        if (!v) return done("error: no window " + label);
        auto* box = new std::function<void(std::string)>(done);
        webkit_web_view_call_async_javascript_function(
            v->web, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void(std::string)>> callback(
                    static_cast<std::function<void(std::string)>*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                    std::string text = std::string("error: ") + (error ? error->message : "unknown");
                    g_clear_error(&error);
                    return (*callback)(text);
                }
                char* json = jsc_value_to_json(value, 0);
                std::string text = json ? json : "null";
                g_free(json);
                g_object_unref(value);
                (*callback)(text);
            },
            box);
    });
}

void GtkHost::snapshot(std::string_view label, std::string png_path, std::function<void(bool)> done) {
    m_impl->post([this, label = std::string(label), png_path = std::move(png_path), done = std::move(done)] {
        View* v = m_impl->view(label);
        if (!v) return done(false);
        struct Job {
            std::string path;
            std::function<void(bool)> done;
        };
        webkit_web_view_get_snapshot(
            v->web, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Job> job(static_cast<Job*>(data));
                cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                bool ok = surface && cairo_surface_write_to_png(surface, job->path.c_str()) == CAIRO_STATUS_SUCCESS;
                if (surface) cairo_surface_destroy(surface);
                job->done(ok);
            },
            new Job{png_path, done});
    });
}

void GtkHost::emit(std::string_view event, std::string payload_json) {
    // Never waits for the main thread.
    m_impl->post([this, event = std::string(event), payload = std::move(payload_json)] {
        for (auto& [label, v] : m_impl->views) m_impl->send_event(v.get(), event, payload.empty() ? "null" : payload);
    });
}

void GtkHost::post_to_main(std::function<void()> work) { m_impl->post(std::move(work)); }

void GtkHost::request_exit(int code) {
    m_impl->exit_code = code;
    m_impl->exit_requested = true;
    m_impl->post([this] {
        if (m_impl->loop_running && gtk_main_level() > 0) gtk_main_quit();
    });
}

#define ON_VIEW(label, ...)                                 \
    m_impl->sync([&] {                                      \
        if (View* v = m_impl->view(label)) { __VA_ARGS__; } \
    })

void GtkHost::show_window(std::string_view label) { ON_VIEW(label, gtk_widget_show(v->window)); }
void GtkHost::hide_window(std::string_view label) { ON_VIEW(label, gtk_widget_hide(v->window)); }
void GtkHost::unminimize_window(std::string_view label) { ON_VIEW(label, gtk_window_deiconify(GTK_WINDOW(v->window))); }
void GtkHost::focus_window(std::string_view label) { ON_VIEW(label, gtk_window_present(GTK_WINDOW(v->window))); }
void GtkHost::minimize_window(std::string_view label) { ON_VIEW(label, gtk_window_iconify(GTK_WINDOW(v->window))); }

void GtkHost::start_dragging(std::string_view label) {
    ON_VIEW(label, {
        GdkEvent* press = v->last_press;
        if (press && press->type == GDK_BUTTON_PRESS)
            gtk_window_begin_move_drag(GTK_WINDOW(v->window), static_cast<int>(press->button.button),
                                       static_cast<int>(press->button.x_root), static_cast<int>(press->button.y_root),
                                       press->button.time);
    });
}

bool GtkHost::has_window(std::string_view label) {
    return m_impl->sync([&] { return m_impl->view(label) != nullptr; });
}

std::optional<double> GtkHost::scale_factor(std::string_view label) {
    return m_impl->sync([&]() -> std::optional<double> {
        View* v = m_impl->view(label);
        if (!v) return std::nullopt;
        return static_cast<double>(gtk_widget_get_scale_factor(v->window));
    });
}

std::optional<Monitor> GtkHost::current_monitor(std::string_view label) {
    return m_impl->sync([&]() -> std::optional<Monitor> {
        View* v = m_impl->view(label);
        if (!v) return std::nullopt;
        gtk_widget_realize(v->window);
        GdkWindow* window = gtk_widget_get_window(v->window);
        if (!window) return std::nullopt;
        GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_display_get_default(), window);
        if (!m) return std::nullopt;
        return Impl::monitor_of(m);
    });
}

std::optional<Monitor> GtkHost::primary_monitor() {
    return m_impl->sync([&]() -> std::optional<Monitor> {
        GdkMonitor* m = gdk_display_get_primary_monitor(gdk_display_get_default());
        if (!m) return std::nullopt;
        return Impl::monitor_of(m);
    });
}

std::optional<std::vector<Monitor>> GtkHost::monitors() {
    return m_impl->sync([&]() -> std::optional<std::vector<Monitor>> {
        GdkDisplay* display = gdk_display_get_default();
        std::vector<Monitor> out;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(Impl::monitor_of(m));
        return out;
    });
}

void GtkHost::clear_min_size(std::string_view label) {
    ON_VIEW(label, gtk_widget_set_size_request(GTK_WIDGET(v->web), -1, -1));
}

void GtkHost::set_logical_size(std::string_view label, double width, double height) {
    ON_VIEW(label, {
        int w = static_cast<int>(width), h = static_cast<int>(height);
        // A window that is not resizable keeps its default size: change that too.
        gtk_widget_set_size_request(GTK_WIDGET(v->web), w, h);
        gtk_window_set_default_size(GTK_WINDOW(v->window), w, h);
        gtk_window_resize(GTK_WINDOW(v->window), w, h);
    });
}

std::optional<PhysicalSize> GtkHost::inner_size(std::string_view label) {
    return m_impl->sync([&]() -> std::optional<PhysicalSize> {
        View* v = m_impl->view(label);
        if (!v) return std::nullopt;
        int w = 0, h = 0;
        gtk_widget_get_size_request(GTK_WIDGET(v->web), &w, &h);
        if (gtk_widget_get_realized(v->window) && gtk_widget_get_visible(v->window))
            gtk_window_get_size(GTK_WINDOW(v->window), &w, &h);
        if (w <= 0 || h <= 0) return std::nullopt;
        int scale = gtk_widget_get_scale_factor(v->window);
        return PhysicalSize{static_cast<uint32_t>(w * scale), static_cast<uint32_t>(h * scale)};
    });
}

void GtkHost::set_zoom(std::string_view label, double factor) {
    ON_VIEW(label, webkit_web_view_set_zoom_level(v->web, factor));
}

void GtkHost::center_window(std::string_view label) {
    ON_VIEW(label, {
        GdkDisplay* display = gdk_display_get_default();
        gtk_widget_realize(v->window);
        GdkMonitor* m = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(v->window));
        if (!m) m = gdk_display_get_primary_monitor(display);
        if (m) {
            GdkRectangle work;
            gdk_monitor_get_workarea(m, &work);
            int w = 0, h = 0;
            gtk_widget_get_size_request(GTK_WIDGET(v->web), &w, &h);
            if (w > 0 && h > 0)
                gtk_window_move(GTK_WINDOW(v->window), work.x + (work.width - w) / 2, work.y + (work.height - h) / 2);
        }
    });
}

void GtkHost::create_widget_window(double x, double y) {
    m_impl->sync([&] {
        if (!m_impl->view("widget")) m_impl->create_widget(x, y);
    });
}

Status GtkHost::set_tray_menu(const std::vector<MenuEntry>& entries) {
    return m_impl->sync([&] { return m_impl->apply_tray_menu(entries); });
}

void GtkHost::set_tray_checked(std::string_view id, bool checked) {
    m_impl->sync([&] {
        auto it = m_impl->tray_items.find(std::string(id));
        if (it != m_impl->tray_items.end() && GTK_IS_CHECK_MENU_ITEM(it->second))
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
    });
}

void GtkHost::popup_menu(std::string_view label, std::vector<MenuEntry> entries, std::optional<double> x,
                         std::optional<double> y, std::function<void(std::optional<std::string>)> done) {
    m_impl->post([this, label = std::string(label), entries = std::move(entries), x, y, done = std::move(done)] {
        View* v = m_impl->view(label);
        if (!v || entries.empty()) return done(std::nullopt);
        struct Pending {
            std::function<void(std::optional<std::string>)> done;
            std::optional<std::string> chosen;
            GtkWidget* menu = nullptr;
        };
        GtkWidget* menu = gtk_menu_new();
        auto* pending = new Pending{done, std::nullopt, menu};
        for (const MenuEntry& e : entries) {
            GtkWidget* item = gtk_menu_item_new_with_label(e.text.c_str());
            g_object_set_data_full(G_OBJECT(item), "orvik-id", g_strdup(e.id.c_str()), g_free);
            g_signal_connect(item, "activate", ORVIK_CALLBACK(+[](GtkMenuItem* mi, gpointer d) {
                                 static_cast<Pending*>(d)->chosen =
                                     static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "orvik-id"));
                             }),
                             pending);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            gtk_widget_show(item);
        }
        // An item's activation follows the menu's deactivation: answer when both are done.
        g_signal_connect(menu, "deactivate", ORVIK_CALLBACK(+[](GtkMenuShell* shell, gpointer d) {
                             g_signal_handlers_disconnect_matched(shell, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, d);
                             g_idle_add(+[](gpointer p) -> gboolean {
                                 std::unique_ptr<Pending> job(static_cast<Pending*>(p));
                                 gtk_widget_destroy(job->menu);
                                 job->done(job->chosen);
                                 return G_SOURCE_REMOVE;
                             },
                                        d);
                         }),
                         pending);
        gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(v->web), nullptr);
        if (x && y) {
            GdkRectangle at{static_cast<int>(*x), static_cast<int>(*y), 1, 1};
            gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(GTK_WIDGET(v->web)), &at,
                                   GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, v->last_press);
        } else {
            gtk_menu_popup_at_pointer(GTK_MENU(menu), v->last_press);
        }
        if (!gtk_widget_get_visible(menu)) {
            // The menu could not be shown (no pointer grab): nothing was chosen.
            g_signal_handlers_disconnect_matched(menu, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, pending);
            std::unique_ptr<Pending> job(pending);
            gtk_widget_destroy(menu);
            job->done(std::nullopt);
        }
    });
}

void GtkHost::open_dialog(std::string_view label, const Json& options, std::function<void(Json)> done) {
    bool directory = options.is_object() && options.value("directory", false);
    bool multiple = options.is_object() && options.value("multiple", false);
    std::string title = options.is_object() && options.contains("title") && options["title"].is_string()
                            ? options["title"].get<std::string>()
                            : std::string();
    m_impl->post([this, label = std::string(label), directory, multiple, title, done = std::move(done)] {
        View* v = m_impl->view(label);
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
            title.empty() ? nullptr : title.c_str(), v ? GTK_WINDOW(v->window) : nullptr,
            directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        Json chosen = nullptr;
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
            Json list = Json::array();
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
            for (GSList* f = files; f; f = f->next) {
                std::string path = static_cast<char*>(f->data);
                // Only paths the back end can name are answered.
                if (m_impl->options.to_windows_path) {
                    auto windows = m_impl->options.to_windows_path(path);
                    if (windows) list.push_back(*windows);
                } else {
                    list.push_back(path);
                }
            }
            g_slist_free_full(files, g_free);
            if (!list.empty()) chosen = multiple ? list : list[0];
        }
        g_object_unref(chooser);
        done(std::move(chosen));
    });
}

Status GtkHost::open_url(std::string_view url) {
    std::string text(url);
    return m_impl->sync([&]() -> Status {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
            std::string message = error ? error->message : "cannot open";
            g_clear_error(&error);
            return Error::other(message);
        }
        return {};
    });
}

Status GtkHost::reveal_item(std::string_view path) {
    std::optional<std::string> host_path = std::string(path);
    if (m_impl->options.to_host_path) host_path = m_impl->options.to_host_path(path);
    if (!host_path) return Error::from_code(ErrorCode::NotFound, "reveal");
    return m_impl->sync([&]() -> Status {
        // The file manager's ShowItems selects the file; opening its folder is the fallback.
        GFile* file = g_file_new_for_path(host_path->c_str());
        char* uri = g_file_get_uri(file);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        bool shown = false;
        if (bus) {
            const char* uris[] = {uri, nullptr};
            GVariant* result = g_dbus_connection_call_sync(
                bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
            if (result) {
                shown = true;
                g_variant_unref(result);
            }
            g_object_unref(bus);
        }
        if (!shown) {
            GFile* parent = g_file_get_parent(file);
            char* parent_uri = parent ? g_file_get_uri(parent) : nullptr;
            shown = parent_uri && g_app_info_launch_default_for_uri(parent_uri, nullptr, &error);
            g_free(parent_uri);
            if (parent) g_object_unref(parent);
        }
        std::string message = error ? error->message : "cannot show the file";
        g_clear_error(&error);
        g_free(uri);
        g_object_unref(file);
        if (!shown) return Error::other(message);
        return {};
    });
}

}  // namespace orvik::host::gtk
