// Drives the X11 backend directly, without the toolkit: opens the window, presents a
// pattern that the tests can recompute, and prints every toolkit event on stdout, one per
// line. A right-button press shows the error message box. --slow-resize takes 300 ms over
// each resized frame, so that whatever shows before it is presented can be seen.
#include "backends/x11/X11Backend.h"
#include "DriverPattern.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <type_traits>

namespace {

graphics::Surface icon(int side) {
    graphics::Surface s(side, side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) s.setPixel(x, y, x11test::iconPixel(side, x, y));
    }
    return s;
}

void paint(graphics::Surface& frame) {
    for (int y = 0; y < frame.height(); ++y) {
        graphics::ARGB* row = frame.row(y);
        for (int x = 0; x < frame.width(); ++x) row[x] = x11test::framePixel(frame.width(), frame.height(), x, y);
    }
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
    bool slowResize = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) options.title = argv[++i];
        else if (std::strcmp(argv[i], "--design") == 0) options.placement = toolkit::WindowPlacement::Design;
        else if (std::strcmp(argv[i], "--slow-resize") == 0) slowResize = true;
    }

    backends::X11Options x11;
    const char* slash = std::strrchr(argv[0], '/');
    x11.instanceName = slash != nullptr ? slash + 1 : argv[0];
    x11.windowClass = "region-demo";   // the class the program's window has
    std::unique_ptr<toolkit::Backend> backend;
    try {
        backend = backends::makeX11Backend(x11);
        backend->openWindow(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    graphics::Surface frame(options.clientSize.width, options.clientSize.height);
    paint(frame);
    while (auto event = backend->waitEvent()) {
        std::visit([&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, toolkit::ExposeEvent>) {
                backend->present(frame, e.area);
                std::printf("expose %d %d %d %d\n", e.area.x, e.area.y, e.area.width, e.area.height);
            } else if constexpr (std::is_same_v<E, toolkit::ResizeEvent>) {
                frame.resize(e.clientSize.width, e.clientSize.height);
                paint(frame);
                if (slowResize) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                backend->present(frame, frame.bounds());
                std::printf("resize %d %d\n", e.clientSize.width, e.clientSize.height);
            } else if constexpr (std::is_same_v<E, toolkit::PointerMoveEvent>) {
                std::printf("move %d %d %u\n", e.position.x, e.position.y, e.shift);
            } else if constexpr (std::is_same_v<E, toolkit::ButtonEvent>) {
                std::printf("button %d %s %d %d\n", static_cast<int>(e.button), e.pressed ? "press" : "release",
                            e.position.x, e.position.y);
                if (e.pressed && e.button == toolkit::MouseButton::Right) {
                    std::fflush(stdout);
                    backend->showError("Form1", "Something went wrong.\nThe loop goes on.");
                    std::printf("dismissed\n");
                }
            } else if constexpr (std::is_same_v<E, toolkit::PointerLeaveEvent>) {
                std::printf("leave\n");
            } else if constexpr (std::is_same_v<E, toolkit::CloseEvent>) {
                std::printf("close\n");
                backend->closeWindow();
            }
        }, *event);
        std::fflush(stdout);
    }
    if (const auto failure = backend->failure()) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }
    return 0;
}
