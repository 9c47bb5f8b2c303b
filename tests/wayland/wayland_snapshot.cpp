// Writes weston's output window on $DISPLAY to a PNG file (diagnostics):
// wayland_snapshot <out.png>
#include "graphics/Png.h"
#include "graphics/Surface.h"

#include "XTestSupport.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Captures the whole root window of the X server on $DISPLAY, at the size the server reports, and
// writes it as a PNG. The exit status is 2 for wrong usage, 1 if the PNG cannot be written and 0
// otherwise.
int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    if (argc != 2 || display == nullptr) {
        std::fprintf(stderr, "usage: DISPLAY=:N wayland_snapshot <out.png>\n");
        return 2;
    }
    x11test::Client client(display);
    XWindowAttributes a{};
    XGetWindowAttributes(client.display(), client.root(), &a);
    const auto pixels = client.capture(client.root(), 0, 0, a.width, a.height);
    graphics::Surface surface(a.width, a.height);
    std::copy(pixels.begin(), pixels.end(), surface.pixels().begin());
    return graphics::writePng(surface, argv[1]) ? 0 : 1;
}
