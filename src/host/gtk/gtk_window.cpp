// The gtk host's windows: the main window and the widget, each a GTK window holding one web
// view, and the window operations the back end asks for by label.
#include <cmath>

#include "app/main_window.h"
#include "host/gtk/gtk_impl.h"

namespace orvik::host::gtk {

// GDK reports monitor rectangles in logical pixels; each value is multiplied by the scale factor
// so that callers get physical ones. At scale 2, a monitor at x 1920 that is 1920 wide comes out
// at x 3840 and 3840 wide. x and y stay signed.
Monitor GtkHost::Impl::monitor_of(GdkMonitor* m) {
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &work);
    int scale = gdk_monitor_get_scale_factor(m);
    Monitor out;
    out.scale = scale;
    out.x = geometry.x * scale;
    out.y = geometry.y * scale;
    // Clamped before the cast: a negative size turned into uint32_t would wrap round to a huge
    // number.
    out.width = static_cast<uint32_t>(std::max(0, geometry.width * scale));
    out.height = static_cast<uint32_t>(std::max(0, geometry.height * scale));
    out.work_x = work.x * scale;
    out.work_y = work.y * scale;
    out.work_width = static_cast<uint32_t>(std::max(0, work.width * scale));
    out.work_height = static_cast<uint32_t>(std::max(0, work.height * scale));
    return out;
}

// Registers the view under its label, then builds its web view inside the window. The map owns the
// View; the returned pointer is valid until that entry is erased or replaced, and a second call
// with the same label would replace it.
View* GtkHost::Impl::add_view(const std::string& label, GtkWidget* window) {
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

// Builds the main window and starts loading its page, but does not show it: that is left to
// show_window. The size from the configuration is only the starting size, while the minimum, or
// that same size where no minimum is given, becomes the web view's size request.
void GtkHost::Impl::create_main(const config::WindowConfig& w) {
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
    // Returning TRUE keeps GTK's default handler from destroying the window, so the main view
    // stays in the map after a close request and can be shown again.
    g_signal_connect(window, "delete-event", ORVIK_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                         auto* self = static_cast<Impl*>(d);
                         if (self->app) app::on_main_close_requested(*self->app);
                         return TRUE;  // hidden, or the loop is ending
                     }),
                     this);
    // Realizing creates the underlying GdkWindow without putting it on the screen.
    gtk_widget_realize(window);
    webkit_web_view_load_uri(v->web, (std::string(kPageOrigin) + w.url).c_str());
}

void GtkHost::Impl::create_widget(double x, double y) {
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
    // The visual has to be chosen before the window is realized. On a screen without an RGBA
    // visual the window keeps its default one, and its clear areas cannot show what lies behind.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, rgba);
    // GTK then leaves out its own window background; together with the transparent web view
    // background below, only what the page paints is seen.
    gtk_widget_set_app_paintable(window, TRUE);
    View* v = add_view("widget", window);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(v->web, &clear);
    gtk_widget_set_size_request(GTK_WIDGET(v->web), 172, 48);
    // Rounded to the nearest pixel, not cut off: 99.6 becomes 100, where a plain cast would give
    // 99.
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    // The view is looked up when the event comes: a window on its way out may still get one
    // after its view (and web view) went, and the host's handlers are all cut at its end.
    g_signal_connect(window, "configure-event", ORVIK_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer d) -> gboolean {
                         auto* self = static_cast<Impl*>(d);
                         View* view = self->view("widget");
                         // Comparing the window as well as the label keeps a late event of an old
                         // widget window from being reported as a move of a newer one.
                         if (!view || view->window != w) return FALSE;
                         int px, py;
                         gtk_window_get_position(GTK_WINDOW(w), &px, &py);
                         // Configure events also come for size changes, so only a position that
                         // differs from the last one reported is sent on.
                         if (px == view->last_x && py == view->last_y) return FALSE;
                         view->last_x = px;
                         view->last_y = py;
                         int scale = gtk_widget_get_scale_factor(w);
                         // The page is told physical pixels, the same unit monitor_of uses: at
                         // scale 2, a window at 100, 50 is reported as 200, 100.
                         Json position{{"x", px * scale}, {"y", py * scale}};
                         self->send_event(view, "window-moved", position.dump());
                         return FALSE;
                     }),
                     this);
    // Once the entry is erased, has_window answers false for the widget and create_widget_window
    // can build a new one. The stored press event belongs to the View and is freed by hand before
    // it goes.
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

// Runs the given statements through sync with v set to the labelled view, and does nothing when
// the label is unknown. The arguments are variadic because braces do not shield commas from the
// preprocessor: a block with "int w = 1, h = 2;" would otherwise count as two arguments.
#define ON_VIEW(label, ...)                                 \
    m_impl->sync([&] {                                      \
        if (View* v = m_impl->view(label)) { __VA_ARGS__; } \
    })

void GtkHost::show_window(std::string_view label) { ON_VIEW(label, gtk_widget_show(v->window)); }
void GtkHost::hide_window(std::string_view label) { ON_VIEW(label, gtk_widget_hide(v->window)); }
void GtkHost::unminimize_window(std::string_view label) { ON_VIEW(label, gtk_window_deiconify(GTK_WINDOW(v->window))); }
// gtk_window_present also shows a hidden window, so this can make one appear as well as raise it.
void GtkHost::focus_window(std::string_view label) { ON_VIEW(label, gtk_window_present(GTK_WINDOW(v->window))); }
void GtkHost::minimize_window(std::string_view label) { ON_VIEW(label, gtk_window_iconify(GTK_WINDOW(v->window))); }

// The window manager carries out the move from the button, root position and time of the stored
// press. Without a stored press nothing happens, nor after a double click, whose event has the
// type GDK_2BUTTON_PRESS.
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
        // A window that was never shown may have no GdkWindow yet, and the monitor lookup needs
        // one; realizing creates it without showing the window.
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
        // GDK may know no primary monitor, as is usual on Wayland, so callers must be ready for an
        // empty answer.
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

// -1 removes the size request, so GTK goes back to the web view's own size. Until set_logical_size
// sets a new one, inner_size has no answer for a hidden window and center_window does not move the
// window.
void GtkHost::clear_min_size(std::string_view label) {
    ON_VIEW(label, gtk_widget_set_size_request(GTK_WIDGET(v->web), -1, -1));
}

// Fractions are cut off: 171.9 becomes 171. The size request set here also acts as a minimum, so a
// resizable window cannot be made smaller than this until clear_min_size is called.
void GtkHost::set_logical_size(std::string_view label, double width, double height) {
    ON_VIEW(label, {
        int w = static_cast<int>(width), h = static_cast<int>(height);
        // A window that is not resizable keeps its default size: change that too.
        gtk_widget_set_size_request(GTK_WIDGET(v->web), w, h);
        gtk_window_set_default_size(GTK_WINDOW(v->window), w, h);
        gtk_window_resize(GTK_WINDOW(v->window), w, h);
    });
}

// Gives the size in physical pixels: 172 by 48 at scale 2 is returned as 344 by 96.
std::optional<PhysicalSize> GtkHost::inner_size(std::string_view label) {
    return m_impl->sync([&]() -> std::optional<PhysicalSize> {
        View* v = m_impl->view(label);
        if (!v) return std::nullopt;
        int w = 0, h = 0;
        // The requested size stands in while the window is hidden; the real size replaces it once
        // the window is realized and visible.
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

// Centres within the work area, which leaves out panels, of the monitor the window is on, or of
// the primary one if that is not found. It works in logical pixels throughout, so no scale factor
// is applied.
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
            // With a work area starting at x 1920 and 1920 wide, a view 900 wide goes to 1920 +
            // (1920 - 900) / 2 = 2430.
            if (w > 0 && h > 0)
                gtk_window_move(GTK_WINDOW(v->window), work.x + (work.width - w) / 2, work.y + (work.height - h) / 2);
        }
    });
}

void GtkHost::create_widget_window(double x, double y) {
    m_impl->sync([&] {
        // An existing widget stays where it is and the new position is ignored; building a second
        // one would replace the View of a window still in use.
        if (!m_impl->view("widget")) m_impl->create_widget(x, y);
    });
}

// Unlike the other operations this one is posted and answers later through done, so the label,
// entries and callback are moved into the closure instead of being referred to. An empty answer
// means that nothing was chosen.
void GtkHost::popup_menu(std::string_view label, std::vector<MenuEntry> entries, std::optional<double> x,
                         std::optional<double> y, std::function<void(std::optional<std::string>)> done) {
    m_impl->post([this, label = std::string(label), entries = std::move(entries), x, y, done = std::move(done)] {
        View* v = m_impl->view(label);
        if (!v || entries.empty()) return done(std::nullopt);
        // Shared by the signal handlers as a raw pointer, and freed by whichever path answers: the
        // idle callback after the menu closes, or the branch below for a menu that did not appear.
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
                                 // Assigning to the string copies the id, so the choice outlives
                                 // the menu item, which is destroyed before done is called.
                                 static_cast<Pending*>(d)->chosen =
                                     static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "orvik-id"));
                             }),
                             pending);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
            gtk_widget_show(item);
        }
        // An item's activation follows the menu's deactivation: answer when both are done.
        g_signal_connect(menu, "deactivate", ORVIK_CALLBACK(+[](GtkMenuShell* shell, gpointer d) {
                             // Only the menu's own handler is cut, so a second deactivation cannot
                             // queue a second answer. The items' handlers stay connected, since an
                             // activation may still come and set the choice before the idle
                             // callback runs.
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
        // Both coordinates are needed to place the menu; with one or none it opens at the pointer.
        // They count from the web view's window, and the menu's top left corner goes to that
        // point.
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
            // No idle callback will take over in this case, so the record is freed here, after the
            // answer is given.
            std::unique_ptr<Pending> job(pending);
            gtk_widget_destroy(menu);
            job->done(std::nullopt);
        }
    });
}

}  // namespace orvik::host::gtk
