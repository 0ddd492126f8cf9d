// The gtk host's notification-area icon (Ayatana AppIndicator) and its menu.
#include "host/gtk/gtk_impl.h"
#include "tray/tray.h"

namespace orvik::host::gtk {

void GtkHost::Impl::create_tray() {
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

Status GtkHost::Impl::apply_tray_menu(const std::vector<MenuEntry>& entries) {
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
            g_signal_connect(item, "activate", G_CALLBACK(&Impl::on_tray_item_activate), this);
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

void GtkHost::Impl::on_tray_item_activate(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orvik-id"));
    if (self->app && id) tray::on_tray_menu_event(*self->app, id);
}

void GtkHost::Impl::set_check_quietly(std::string_view id, bool checked) {
    auto it = tray_items.find(std::string(id));
    if (it == tray_items.end() || !GTK_IS_CHECK_MENU_ITEM(it->second)) return;
    // A check item announces every change of its state as an activation, as if chosen; the
    // widget item's handler would switch the widget again, and that would set it again.
    g_signal_handlers_block_by_func(it->second, reinterpret_cast<gpointer>(&Impl::on_tray_item_activate), this);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
    g_signal_handlers_unblock_by_func(it->second, reinterpret_cast<gpointer>(&Impl::on_tray_item_activate), this);
}

bool GtkHost::Impl::tray_shown() const {
    if (xembed_tray_present()) return true;
    // StatusNotifierItem: a watcher on the session bus. Without a bus address none is asked
    // for, so that no bus gets started for the question.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    bool owned = false;
    if (reply) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        owned = has;
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

Status GtkHost::set_tray_menu(const std::vector<MenuEntry>& entries) {
    return m_impl->sync([&] { return m_impl->apply_tray_menu(entries); });
}

void GtkHost::set_tray_checked(std::string_view id, bool checked) {
    m_impl->sync([&] { m_impl->set_check_quietly(id, checked); });
}

std::optional<bool> GtkHost::tray_shown() {
    return m_impl->sync([&]() -> std::optional<bool> { return m_impl->indicator && m_impl->tray_shown(); });
}

}  // namespace orvik::host::gtk
