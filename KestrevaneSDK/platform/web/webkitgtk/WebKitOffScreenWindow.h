#pragma once
// The engine's own windows, which hold an engine view the desktop does not show (a page not
// shown in a desktop window, the warm-up's first view): the engine draws a view, runs its
// animations and plays its media only while the view is in a window that is shown, so such a
// window is shown, but where nobody sees it. It has no decorations and takes no pointer input;
// on X11 no window manager manages it (it is never listed among the desktop's windows, nor
// given a place, a frame or an entry in a task bar) and it lies outside every screen. A
// Wayland compositor shows every window it is given: there it is a plain window without
// input. Main thread.
typedef struct _GtkWidget GtkWidget;

namespace kestrevane::platform {

/// A new, undecorated window for an engine view; the caller destroys it.
GtkWidget* makeOffScreenWindow();
/// Shows `window` (made by makeOffScreenWindow) off screen, again after it was hidden too.
void presentOffScreen(GtkWidget* window);

} // namespace kestrevane::platform
