#pragma once

#include "XTestSupport.h"
#include "support/DriverPattern.h"
#include "support/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What the two programs under test show, checked on the window as a test client reads it.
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

// Where the window shows other than region-demo's scene at the present origin, below the
// label's strip: which pixel, and what the scene has there; nullopt when it shows the scene.
inline std::optional<std::string> sceneMismatchOn(const Client& client, Window w) {
    const auto g = client.geometry(w);
    const int top = g.height - testsupport::kPaintBoxHeight;
    const int from = std::max(top, testsupport::kStripHeight);  // the strip also holds the label
    if (g.height - from <= 0) return std::nullopt;
    const auto pixels = client.capture(w, 0, from, g.width, g.height - from);
    if (pixels.size() != static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height - from)) {
        return "the window's pixels could not be read";
    }
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>((y - from) * g.width + x)]; };
    return testsupport::sceneMismatch(at, {0, from, g.width, g.height - from}, top);
}

inline bool sceneShown(const Client& client, Window w) { return !sceneMismatchOn(client, w); }

} // namespace x11test
