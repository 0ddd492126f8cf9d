#include "host/gtk/gtk_host.h"

#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include "app/second_instance.h"
#include "host/gtk/gtk_impl.h"

namespace orvik::host::gtk {

std::string GtkHost::Impl::instance_name() const {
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
    *d.alive = false;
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
    // Held by references of our own (gtk_tray.cpp), so alive whatever the indicator did.
    if (d.tray_menu) {
        gtk_widget_destroy(d.tray_menu);
        g_object_unref(d.tray_menu);
    }
    if (d.tray_anchor) {
        gtk_widget_destroy(d.tray_anchor);
        g_object_unref(d.tray_anchor);
    }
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
    d.register_schemes();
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

void GtkHost::post_to_main(std::function<void()> work) { m_impl->post(std::move(work)); }

void GtkHost::request_exit(int code) {
    m_impl->exit_code = code;
    m_impl->exit_requested = true;
    m_impl->post([this] {
        if (m_impl->loop_running && gtk_main_level() > 0) gtk_main_quit();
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
