#include "KestrevaneSDK/platform/web/webkitgtk/WebKitOffScreenWindow.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

namespace kestrevane::platform {

namespace {

#ifdef GDK_WINDOWING_X11
// Where the window lies: left of and above the screen's origin by more than a window's
// largest side (8192 points), which no screen of the display reaches.
constexpr int kOutside = -16384;

// Tells the X server that no window manager is to manage the window (it is mapped as it is,
// without a request a window manager would answer) and moves it outside every screen. Its
// surface must exist and not be shown yet; the attribute stays with it when it is hidden and
// shown again.
void keepFromWindowManager(GdkSurface* surface) {
    if (!GDK_IS_X11_SURFACE(surface)) return;
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    const Window window = gdk_x11_surface_get_xid(surface);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XMoveWindow(display, window, kOutside, kOutside);
}
#endif

} // namespace

GtkWidget* makeOffScreenWindow() {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    return window;
}

void presentOffScreen(GtkWidget* window) {
    if (!gtk_widget_get_realized(window)) {
        gtk_widget_realize(window);
#ifdef GDK_WINDOWING_X11
        if (auto* surface = gtk_native_get_surface(GTK_NATIVE(window))) keepFromWindowManager(surface);
#endif
    }
    gtk_window_present(GTK_WINDOW(window));
    // On a desktop whose windows are not all X11's it might still lie over the windows that
    // show the library's views: it takes none of their clicks.
    if (auto* surface = gtk_native_get_surface(GTK_NATIVE(window))) {
        cairo_region_t* nowhere = cairo_region_create();
        gdk_surface_set_input_region(surface, nowhere);
        cairo_region_destroy(nowhere);
    }
}

} // namespace kestrevane::platform
