// The indicator, with its own icon for XEmbed trays (the indicator's fallback when no
// StatusNotifier watcher is on the session bus).
//
// The library's fallback names its GtkStatusIcon right after making it. With a tray present the
// new icon is by then realized, shown and waiting for the answer to its first configure request,
// and naming it hides, unrealizes and shows it again. GtkPlug's unmap does not clear GtkWindow's
// count of unanswered configure requests, so the new X window is thawed once more than it was
// frozen, and the tray's map of it thaws a window no longer frozen: a Gdk-CRITICAL
// (gdk_window_thaw_toplevel_updates) at every start. This icon is never hidden and shown again
// at birth: it keeps GTK's default name, which trays use only to sort their icons.
#include "host/gtk/gtk_impl.h"

namespace orvik::host::gtk {
namespace {

// The icon shows the indicator's icon (its attention icon when asked for attention), and only
// while the indicator is not passive.
void follow_indicator(AppIndicator* self, GtkStatusIcon* icon) {
    const char* path = app_indicator_get_icon_theme_path(self);
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (path && *path) {
        gchar** paths = nullptr;
        gint count = 0;
        gtk_icon_theme_get_search_path(theme, &paths, &count);
        bool known = false;
        for (gint i = 0; i < count && !known; ++i) known = g_strcmp0(paths[i], path) == 0;
        g_strfreev(paths);
        if (!known) gtk_icon_theme_append_search_path(theme, path);
    }
    AppIndicatorStatus status = app_indicator_get_status(self);
    const char* name = app_indicator_get_icon(self);
    const char* attention = app_indicator_get_attention_icon(self);
    if (status == APP_INDICATOR_STATUS_ATTENTION && attention && *attention) name = attention;
    if (name) gtk_status_icon_set_from_icon_name(icon, name);
    gtk_status_icon_set_visible(icon, status != APP_INDICATOR_STATUS_PASSIVE);
}

// The indicator's menu, as the library's own icon opens it.
void open_menu(AppIndicator* self, GtkStatusIcon* icon, guint button, guint32 time) {
    GtkMenu* menu = app_indicator_get_menu(self);
    if (menu) gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

GtkStatusIcon* make_icon(AppIndicator* self) {
    GtkStatusIcon* icon = gtk_status_icon_new();
    if (const char* title = app_indicator_get_title(self)) gtk_status_icon_set_title(icon, title);
    follow_indicator(self, icon);
    // Tied to the icon: the library drops it when a watcher appears, or with the indicator.
    auto follow = ORVIK_CALLBACK(+[](AppIndicator* indicator, gpointer data) {
        follow_indicator(indicator, GTK_STATUS_ICON(data));
    });
    g_signal_connect_object(self, APP_INDICATOR_SIGNAL_NEW_ICON, follow, icon, GConnectFlags(0));
    g_signal_connect_object(self, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON, follow, icon, GConnectFlags(0));
    g_signal_connect_object(self, APP_INDICATOR_SIGNAL_NEW_STATUS,
                            ORVIK_CALLBACK(+[](AppIndicator* indicator, const char*, gpointer data) {
                                follow_indicator(indicator, GTK_STATUS_ICON(data));
                            }),
                            icon, GConnectFlags(0));
    g_signal_connect(icon, "activate", ORVIK_CALLBACK(+[](GtkStatusIcon* i, gpointer data) {
                         open_menu(APP_INDICATOR(data), i, 1, gtk_get_current_event_time());
                     }),
                     self);
    g_signal_connect(icon, "popup-menu", ORVIK_CALLBACK(+[](GtkStatusIcon* i, guint button, guint time, gpointer data) {
                         open_menu(APP_INDICATOR(data), i, button, time);
                     }),
                     self);
    // The middle button activates the secondary target, as StatusNotifier hosts do.
    g_signal_connect(icon, "button-release-event",
                     ORVIK_CALLBACK(+[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
                         if (event->button != 2) return FALSE;
                         GtkWidget* target = app_indicator_get_secondary_activate_target(APP_INDICATOR(data));
                         if (!target || !gtk_widget_get_visible(target) || !gtk_widget_is_sensitive(target))
                             return FALSE;
                         gtk_widget_activate(target);
                         return TRUE;
                     }),
                     self);
    g_signal_connect(icon, "scroll-event", ORVIK_CALLBACK(+[](GtkStatusIcon*, GdkEventScroll* event, gpointer data) {
                         g_signal_emit_by_name(data, APP_INDICATOR_SIGNAL_SCROLL_EVENT, 1, event->direction);
                         return TRUE;
                     }),
                     self);
    return icon;
}

GType indicator_type() {
    static const GType type = g_type_register_static_simple(
        APP_INDICATOR_TYPE, "OrvikIndicator", sizeof(AppIndicatorClass),
        [](gpointer klass, gpointer) { static_cast<AppIndicatorClass*>(klass)->fallback = &make_icon; },
        sizeof(AppIndicator), nullptr, GTypeFlags(0));
    return type;
}

}  // namespace

AppIndicator* new_indicator(const char* id, const char* icon_name, const char* icon_theme_path) {
    return APP_INDICATOR(g_object_new(indicator_type(), "id", id, "category", "ApplicationStatus", "icon-name",
                                      icon_name, "icon-theme-path", icon_theme_path, nullptr));
}

}  // namespace orvik::host::gtk
