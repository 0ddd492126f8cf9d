// Xlib's own names (Status, None, Bool...) clash with ours: this file includes nothing else.
#include <gdk/gdkx.h>

#include <string>

namespace orvik::host::gtk {

bool xembed_tray_present() {
    // An XEmbed tray manager owns the selection _NET_SYSTEM_TRAY_S<screen>.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    Atom atom = XInternAtom(x, selection.c_str(), False);
    return XGetSelectionOwner(x, atom) != None;
}

}  // namespace orvik::host::gtk
