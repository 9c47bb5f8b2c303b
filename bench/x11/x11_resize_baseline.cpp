// The yardstick for resizing: a bare Xlib program whose 284x237 window has no background
// (the server paints nothing of its own) and that fills every exposed rectangle white.
// It closes on WM_DELETE_WINDOW.
#include <X11/Xlib.h>

#include <cstdio>

// Sets up one window and one graphics context, then blocks in an event loop where each Expose
// event repaints just its own rectangle, until a close request leads to the cleanup.
int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_resize_baseline: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    // Old pixels stay anchored at the top left on a resize, so growing exposes just the new
    // strips; the default gravity would discard them and expose the whole window.
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 284, 237, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWBackPixmap | CWBitGravity | CWEventMask,
                                        &attributes);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XStoreName(display, window, "resize baseline");
    XMapWindow(display, window);
    XGCValues values{};
    values.foreground = WhitePixel(display, screen);
    values.graphics_exposures = False;
    GC gc = XCreateGC(display, window, GCForeground | GCGraphicsExposures, &values);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // Client messages arrive although the event mask selects just exposures.
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) break;
        if (event.type != Expose) continue;
        XFillRectangle(display, window, gc, event.xexpose.x, event.xexpose.y,
                       static_cast<unsigned>(event.xexpose.width), static_cast<unsigned>(event.xexpose.height));
        // Counts the Expose events still to follow in this batch: two strips arrive as 1, then 0,
        // and the flush comes after the second.
        if (event.xexpose.count == 0) XFlush(display);
    }
    XFreeGC(display, gc);
    XCloseDisplay(display);
    return 0;
}
