// Drives the Wayland backend directly, without the toolkit: opens the window, presents a
// pattern, and prints every toolkit event on stdout, one per line. A right-button press
// shows the error message box.
#include "backends/wayland/WaylandBackend.h"
#include "DriverPattern.h"

#include <cstdio>
#include <exception>
#include <type_traits>

namespace {

void paint(graphics::Surface& frame) {
    for (int y = 0; y < frame.height(); ++y) {
        graphics::ARGB* row = frame.row(y);
        for (int x = 0; x < frame.width(); ++x) row[x] = x11test::framePixel(frame.width(), frame.height(), x, y);
    }
}

} // namespace

int main() {
    toolkit::WindowOptions options;
    options.title = "Form1";
    options.clientSize = {284, 237};
    options.minimizeButton = false;
    options.maximizeButton = false;
    std::unique_ptr<toolkit::Backend> backend;
    try {
        backend = backends::makeWaylandBackend({"wayland_driver"});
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
