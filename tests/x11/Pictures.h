#pragma once

#include "XTestSupport.h"
#include "support/DriverPattern.h"
#include "support/Scene.h"

#include "graphics/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What the two programs under test show, read from the window as a test client sees it.
namespace x11test {

inline std::uint32_t asShown(std::uint32_t p) { return p; }

// x11_driver's pattern for the window's present size, each pixel as `toScreen` says the
// display holds it.
inline bool patternShown(const Client& client, Window w, std::uint32_t (*toScreen)(std::uint32_t) = asShown) {
    const auto g = client.geometry(w);
    const auto pixels = client.capture(w, 0, 0, g.width, g.height);
    if (pixels.size() != static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height)) return false;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (pixels[static_cast<std::size_t>(y * g.width + x)] != toScreen(testsupport::framePixel(g.width, g.height, x, y))) {
                return false;
            }
        }
    }
    return true;
}

// The program's client area once its frame for `size` (device pixels) is on the window: until
// then the window shows its background, the form's face, where the paint area's white bottom
// corners will be; nullopt before, or at another size. A frame shrunk from an earlier one may
// still show what the server kept of that one: a caller that shrinks tells the two apart.
inline std::optional<graphics::Surface> programFrame(const Client& client, Window w, graphics::SizeI size) {
    const auto g = client.geometry(w);
    if (g.width != size.width || g.height != size.height || g.width <= 0 || g.height <= 0) return std::nullopt;
    const auto pixels = client.capture(w, 0, 0, g.width, g.height);
    if (pixels.size() != static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height)) return std::nullopt;
    if (pixels[pixels.size() - static_cast<std::size_t>(g.width)] != testsupport::kWhite || pixels.back() != testsupport::kWhite)
        return std::nullopt;
    graphics::Surface shown(g.width, g.height);
    std::copy(pixels.begin(), pixels.end(), shown.pixels().begin());
    return shown;
}

// Waits for the program's first frame at the window's present size (a window grown or just
// opened, never shrunk): where it differs from the scene, in words; nullopt when it shows the
// scene. The bound only ends a window that shows nothing.
inline std::optional<std::string> firstFrameMismatch(const Client& client, Window w) {
    std::optional<graphics::Surface> f;
    if (!testsupport::waitUntil([&] {
            const auto g = client.geometry(w);
            return (f = programFrame(client, w, {g.width, g.height})).has_value();
        })) {
        return std::string("the window never showed a frame of the program's");
    }
    return testsupport::deviceSceneMismatch(*f, f->height() - testsupport::kPaintBoxHeight, 120);
}

} // namespace x11test
