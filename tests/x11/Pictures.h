#pragma once

#include "DriverPattern.h"
#include "XTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

// What the two programs under test show, checked on the window as a test client reads it.
namespace x11test {

constexpr std::uint32_t kWhite = 0xFFFFFFFF, kLightBlue = 0xFFADD8E6, kGreen = 0xFF008000;
constexpr int kStripHeight = 30;
constexpr int kPaintBoxHeight = 207;

inline std::uint32_t asShown(std::uint32_t p) { return p; }

// The colour region-demo's client-area pixel (x, y) has for a paint area whose top is `top`;
// nullopt within a pixel of a rim, where the rasteriser's rule decides.
inline std::optional<std::uint32_t> sceneColourAt(int x, int y, int top) {
    const double d1 = std::hypot(x + 0.5 - 115.0, y + 0.5 - (top + 95.0));
    const double d2 = std::hypot(x + 0.5 - 165.0, y + 0.5 - (top + 95.0));
    if (d2 < 74) return kGreen;
    if (d1 < 74 && d2 > 76) return kLightBlue;
    if (d1 > 76 && d2 > 76) return kWhite;
    return std::nullopt;
}

// x11_driver's pattern for the window's present size, each pixel as `toScreen` says the
// display holds it.
inline bool patternShown(const Client& client, Window w, std::uint32_t (*toScreen)(std::uint32_t) = asShown) {
    const auto g = client.geometry(w);
    const auto pixels = client.capture(w, 0, 0, g.width, g.height);
    if (pixels.size() != static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height)) return false;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (pixels[static_cast<std::size_t>(y * g.width + x)] != toScreen(framePixel(g.width, g.height, x, y))) {
                return false;
            }
        }
    }
    return true;
}

// region-demo's scene: every pixel of the paint area well inside or well outside the circles
// has the colour of the scene at the present origin (the rim is the rasteriser's business).
inline bool sceneShown(const Client& client, Window w) {
    const auto g = client.geometry(w);
    const int top = g.height - kPaintBoxHeight;
    const int from = std::max(top, kStripHeight);  // the strip also holds the label
    if (g.height - from <= 0) return true;
    const auto pixels = client.capture(w, 0, from, g.width, g.height - from);
    if (pixels.size() != static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height - from)) return false;
    for (int y = from; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const auto want = sceneColourAt(x, y, top);
            if (want && pixels[static_cast<std::size_t>((y - from) * g.width + x)] != *want) return false;
        }
    }
    return true;
}

} // namespace x11test
