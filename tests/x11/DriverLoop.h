#pragma once

// The loop of the backend drivers: draws the pattern that the tests recompute and prints
// every toolkit event on stdout, one per line. A right-button press shows the error box.
// With `slowResize` each resized frame takes 300 ms more, so that whatever shows before it
// is presented can be seen.
#include "DriverPattern.h"
#include "toolkit/Backend.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace x11test {

struct DriverOptions {
    bool slowResize = false;
    std::optional<graphics::ARGB> fill;   // one colour in place of the pattern
};

inline void paintPattern(graphics::Surface& frame, graphics::RectI area, std::optional<graphics::ARGB> fill) {
    area = area.intersected(frame.bounds());
    for (int y = area.y; y < area.bottom(); ++y) {
        graphics::ARGB* row = frame.row(y);
        for (int x = area.x; x < area.right(); ++x) row[x] = fill ? *fill : framePixel(frame.width(), frame.height(), x, y);
    }
}

// Returns the driver's exit code: 1 with the backend's one line once the window system failed.
inline int runDriver(toolkit::Backend& backend, graphics::SizeI clientSize, const DriverOptions& options = {}) {
    graphics::SizeI painted;   // the size of the last frame drawn
    graphics::RectI owed;      // of frames the backend had no buffer for yet
    // As the toolkit draws: into the frame begun, then shown. A frame of the size drawn last
    // holds its pattern already; a new size is drawn whole. Not now: the area waits for the
    // backend's FrameReadyEvent.
    const auto present = [&](graphics::SizeI size, graphics::RectI area, bool slow) {
        toolkit::Frame* frame = backend.beginFrame(size);
        owed = owed.united(area);
        if (frame == nullptr) return;
        area = std::exchange(owed, {});
        if (size != painted) {
            painted = size;
            paintPattern(frame->pixels, frame->pixels.bounds(), options.fill);
            area = frame->pixels.bounds();
        }
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        backend.endFrame(area);
    };
    while (auto event = backend.waitEvent()) {
        std::visit([&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, toolkit::ExposeEvent>) {
                present(clientSize, e.area, false);
                std::printf("expose %d %d %d %d\n", e.area.x, e.area.y, e.area.width, e.area.height);
            } else if constexpr (std::is_same_v<E, toolkit::ResizeEvent>) {
                clientSize = e.clientSize;
                present(clientSize, {0, 0, clientSize.width, clientSize.height}, options.slowResize);
                std::printf("resize %d %d\n", e.clientSize.width, e.clientSize.height);
            } else if constexpr (std::is_same_v<E, toolkit::PointerMoveEvent>) {
                std::printf("move %d %d %u\n", e.position.x, e.position.y, e.shift);
            } else if constexpr (std::is_same_v<E, toolkit::ButtonEvent>) {
                std::printf("button %d %s %d %d\n", static_cast<int>(e.button), e.pressed ? "press" : "release",
                            e.position.x, e.position.y);
                if (e.pressed && e.button == toolkit::MouseButton::Right) {
                    std::fflush(stdout);
                    backend.showError("Form1", "Something went wrong.\nThe loop goes on.");
                    std::printf("dismissed\n");
                }
            } else if constexpr (std::is_same_v<E, toolkit::PointerLeaveEvent>) {
                std::printf("leave\n");
            } else if constexpr (std::is_same_v<E, toolkit::FrameReadyEvent>) {
                if (!owed.isEmpty()) present(clientSize, {}, false);
            } else if constexpr (std::is_same_v<E, toolkit::CloseEvent>) {
                std::printf("close\n");
                backend.closeWindow();
            }
        }, *event);
        std::fflush(stdout);
    }
    if (const auto failure = backend.failure()) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }
    return 0;
}

} // namespace x11test
