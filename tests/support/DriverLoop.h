#pragma once

// The loop of the backend drivers: draws the pattern that the tests recompute and prints
// every toolkit event on stdout, one per line. A right-button press shows the error box.
// With `slowResize` each resized frame takes 300 ms more, so that whatever shows before it
// is presented can be seen.
#include "support/DriverPattern.h"
#include "toolkit/Backend.h"
#include "toolkit/decorations/WindowFrame.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace testsupport {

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
// Where the backend says the window's frame is ours to draw (a window opened with drawsFrame),
// the toolkit's frame is drawn around the pattern, and presses on it go to the window system
// as the toolkit sends them.
inline int runDriver(toolkit::Backend& backend, graphics::SizeI clientSize, const DriverOptions& options = {}) {
    graphics::SizeI painted;   // the size of the last frame drawn
    graphics::RectI owed;      // of frames the backend had no buffer for yet
    std::optional<toolkit::decorations::WindowFrame> own;
    // As the toolkit draws: into the frame begun, then shown. A frame of the size drawn last
    // holds its pattern already; a new size is drawn whole. Not now: the area waits for the
    // backend's FrameReadyEvent.
    const auto present = [&](graphics::SizeI size, graphics::RectI area, bool slow) {
        toolkit::Frame* frame = backend.beginFrame(own ? own->surfaceSize(size) : size);
        owed = owed.united(area);
        if (frame == nullptr) return;
        area = std::exchange(owed, {});
        const graphics::RectI client = own ? own->clientRect(size, frame->scale) : frame->pixels.bounds();
        if (size != painted || (own && own->isInvalid())) {
            painted = size;
            graphics::Surface inside;
            if (!client.isEmpty())
                inside.view(frame->pixels.row(client.y) + client.x, client.width, client.height, frame->pixels.stride());
            paintPattern(own ? inside : frame->pixels, frame->pixels.bounds(), options.fill);
            if (own) own->paint(frame->pixels, size, frame->scale);
            area = frame->pixels.bounds();
        }
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        backend.endFrame(area);
    };
    // A press on the client area keeps the pointer there until released, as the toolkit's does.
    int heldOnClient = 0;
    const auto onFrame = [&](graphics::PointI p) { return own && heldOnClient == 0 && own->owns(p, clientSize); };
    const auto act = [&](const toolkit::decorations::FrameIntent& intent) {
        using Kind = toolkit::decorations::FrameIntent::Kind;
        if (intent.kind == Kind::Action) backend.windowAction(intent.action);
        else if (intent.kind == Kind::Close) backend.closeWindow();
        else if (intent.kind == Kind::Repaint) present(clientSize, {}, false);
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
            } else if constexpr (std::is_same_v<E, toolkit::WindowStateEvent>) {
                if (e.states.ownFrame && !own) own.emplace(toolkit::decorations::WindowFrame::Options{"Form1", true, true, false, false});
                if (!e.states.ownFrame) own.reset();
                if (own) {
                    own->allowFaceLoading();
                    own->setStates(e.states);
                    backend.setFrameLayout(own->layout());
                }
                const bool resized = e.clientSize && *e.clientSize != clientSize;
                if (e.clientSize) clientSize = *e.clientSize;
                painted = {};
                present(clientSize, {0, 0, clientSize.width, clientSize.height}, false);
                if (resized) std::printf("resize %d %d\n", clientSize.width, clientSize.height);
            } else if constexpr (std::is_same_v<E, toolkit::PointerMoveEvent>) {
                if (onFrame(e.position)) return act(own->pointerMoved(e.position, clientSize));
                std::printf("move %d %d %u\n", e.position.x, e.position.y, e.shift);
            } else if constexpr (std::is_same_v<E, toolkit::ButtonEvent>) {
                if (onFrame(e.position)) {
                    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch());
                    return act(own->buttonChanged(e.position, clientSize, e.button, e.pressed, now.count()));
                }
                heldOnClient = std::max(heldOnClient + (e.pressed ? 1 : -1), 0);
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

} // namespace testsupport
