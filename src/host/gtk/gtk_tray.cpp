// The gtk host's notification-area icon (Ayatana AppIndicator) and its menu.
#include <libdbusmenu-glib/server.h>

#include "host/gtk/gtk_impl.h"
#include "tray/tray.h"

namespace orvik::host::gtk {
namespace {

// The direction the menu's words are written in: that of the first text with a strong
// direction (Arabic and Uyghur right to left), as a paragraph of it would be laid out.
GtkTextDirection text_direction(const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& e : entries) {
        PangoDirection direction = pango_find_base_dir(e.text.c_str(), -1);
        if (direction == PANGO_DIRECTION_RTL) return GTK_TEXT_DIR_RTL;
        if (direction == PANGO_DIRECTION_LTR) return GTK_TEXT_DIR_LTR;
    }
    return GTK_TEXT_DIR_LTR;
}

// GTK takes a widget's direction from the widget itself, not from its container.
void set_direction_deep(GtkWidget* widget, GtkTextDirection direction) {
    gtk_widget_set_direction(widget, direction);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                set_direction_deep(child, static_cast<GtkTextDirection>(GPOINTER_TO_INT(data)));
            },
            GINT_TO_POINTER(direction));
}

}  // namespace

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
    indicator = new_indicator(config::kIdentifier, "orvik-cleaner", icon_dir.c_str());
    app_indicator_set_title(indicator, std::string(tray::kTooltip).c_str());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Status GtkHost::Impl::apply_tray_menu(const std::vector<MenuEntry>& entries) {
    if (!indicator) return Error::other("the notification-area icon does not exist");
    // A reference of our own: the indicator drops its own when the menu is replaced or the
    // indicator goes, and the menu is destroyed only here (or with the host), never twice freed.
    GtkWidget* menu = GTK_WIDGET(g_object_ref(gtk_menu_new()));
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
    // The indicator looks for the secondary target by climbing from it through each menu's
    // attach widget, and hands GTK a null widget (a Gtk-CRITICAL) where a menu has none or no
    // target is set yet. So the menu hangs from an anchor of its own, and the target is set
    // before the menu. Without a left-click signal from the indicator, the middle button
    // opens the window.
    if (!tray_anchor) tray_anchor = GTK_WIDGET(g_object_ref_sink(gtk_label_new(nullptr)));
    gtk_menu_attach_to_widget(GTK_MENU(menu), tray_anchor, nullptr);
    if (items.count("open")) app_indicator_set_secondary_activate_target(indicator, items["open"]);
    // Right to left in Arabic and Uyghur: the GTK menu (XEmbed trays) and the menu the
    // indicator exports (StatusNotifierItem hosts lay it out by its text direction).
    const GtkTextDirection direction = text_direction(entries);
    set_direction_deep(menu, direction);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    DbusmenuServer* server = nullptr;
    g_object_get(indicator, "dbus-menu-server", &server, nullptr);
    if (server) {
        dbusmenu_server_set_text_direction(
            server, direction == GTK_TEXT_DIR_RTL ? DBUSMENU_TEXT_DIRECTION_RTL : DBUSMENU_TEXT_DIRECTION_LTR);
        g_object_unref(server);
    }
    if (tray_menu) {
        gtk_widget_destroy(tray_menu);
        g_object_unref(tray_menu);
    }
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

GObject* GtkHost::tray_indicator() { return m_impl->indicator ? G_OBJECT(m_impl->indicator) : nullptr; }

std::optional<bool> GtkHost::tray_shown() {
    return m_impl->sync([&]() -> std::optional<bool> { return m_impl->indicator && m_impl->tray_shown(); });
}

}  // namespace orvik::host::gtk
