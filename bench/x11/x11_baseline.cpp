// The yardstick for start-up time and memory: a bare Xlib program that opens a 284x237
// window, starts fontconfig and FreeType, and draws one line of text on a light blue
// ground. It closes on WM_DELETE_WINDOW.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "BaselineCaption.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Opens the font before creating the window, then serves events in a blocking loop until the
// window manager asks for a close. The frame is drawn anew in client memory for every last Expose
// of a series and sent whole with XPutImage, so nothing is painted before the server asks for it.
// Exposure events are selected before the window is mapped, or the first one could be missed.
int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x11_baseline: cannot open the display\n");
        return 1;
    }
    const baseline::CaptionFont font("x11_baseline");
    if (!font.isOpen()) return 1;

    constexpr int kWidth = 284, kHeight = 237;
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XStoreName(display, window, "baseline");
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);

    std::vector<unsigned> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    // The image borrows the vector's storage, so the vector must not be resized while the image is
    // in use.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), kWidth, kHeight, 32, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) break;
        // A count above zero means more Expose events of the same series follow; with counts 2, 1,
        // 0 only the last one paints.
        if (event.type != Expose || event.xexpose.count != 0) continue;
        std::fill(pixels.begin(), pixels.end(), 0xADD8E6u);
        font.draw(pixels.data(), kWidth, kHeight);
        XPutImage(display, window, gc, image, 0, 0, 0, 0, kWidth, kHeight);
        XFlush(display);
    }
    // XDestroyImage would otherwise free the pixels, which belong to the vector.
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(display, gc);
    XCloseDisplay(display);
    return 0;
}
