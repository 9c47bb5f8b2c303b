// Drives the X11 backend directly, without the toolkit: opens the window, presents a
// pattern that the tests can recompute, and prints every toolkit event on stdout, one per
// line. A right-button press shows the error message box. --slow-resize takes 300 ms over
// each resized frame, so that whatever shows before it is presented can be seen; --fill RRGGBB
// draws that one colour instead of the pattern.
#include "backends/x11/X11Backend.h"
#include "support/DriverLoop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

namespace {

graphics::Surface icon(int side) {
    graphics::Surface s(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) s.setPixel(x, y, testsupport::iconPixel(side, x, y));
    }
    return s;
}

} // namespace

int main(int argc, char** argv) {
    toolkit::WindowOptions options;
    options.title = "Form1";
    options.clientSize = {284, 237};
    options.designPosition = {544, 252};
    options.placement = toolkit::WindowPlacement::CentreOnScreen;
    options.minimizeButton = false;
    options.maximizeButton = false;
    for (int side : {16, 32, 48}) options.icons.push_back(icon(side));
    testsupport::DriverOptions driver;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) options.title = argv[++i];
        else if (std::strcmp(argv[i], "--design") == 0) options.placement = toolkit::WindowPlacement::Design;
        else if (std::strcmp(argv[i], "--slow-resize") == 0) driver.slowResize = true;
        else if (std::strcmp(argv[i], "--fill") == 0 && i + 1 < argc) driver.fill = 0xFF000000u | std::strtoul(argv[++i], nullptr, 16);
    }

    backends::X11Options x11;
    const char* slash = std::strrchr(argv[0], '/');
    x11.identity = {slash != nullptr ? slash + 1 : argv[0], "region-demo"};   // the class the program's window has
    std::unique_ptr<toolkit::Backend> backend;
    try {
        backend = backends::makeX11Backend(x11);
        backend->openWindow(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    return testsupport::runDriver(*backend, options.clientSize, driver);
}
