// Drives the Wayland backend directly, without the toolkit: opens the window, presents a
// pattern, and prints every toolkit event on stdout, one per line. A right-button press
// shows the error message box.
#include "backends/wayland/WaylandBackend.h"
#include "support/DriverLoop.h"

#include <cstdio>
#include <exception>

int main() {
    toolkit::WindowOptions options;
    options.title = "Form1";
    options.clientSize = {284, 237};
    options.minimizeButton = false;
    options.maximizeButton = false;
    options.drawsFrame = true;
    std::unique_ptr<toolkit::Backend> backend;
    try {
        backend = backends::makeWaylandBackend({{"wayland_driver", "region-demo"}});
        backend->openWindow(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return testsupport::runDriver(*backend, options.clientSize);
}
