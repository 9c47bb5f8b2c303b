/*
 * Checks frames against the two-circle scene in two ways. At the design scale, pixels near a rim
 * may have any scene colour, since the exact edge is left to the rasteriser; at a device scale
 * every pixel must follow the circles' rule exactly. Both walk an area row by row and describe the
 * first mismatch in words, and the Surface overloads only supply a pixel reader and limit the
 * area.
 */
#include "support/Scene.h"

#include "support/Printers.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {

enum class Side { Inside, Outside, Rim };

// Measures from the pixel's centre, hence the 0.5. For a radius of 50, distances below 49 are
// inside, above 51 outside, and 49 to 51 count as rim.
Side sideOf(const regions::Circle& circle, int x, int y, int top) {
    const Disc d = discOf(circle, top);
    const double distance = std::hypot(x + 0.5 - d.x, y + 0.5 - d.y);
    if (distance < d.radius - 1) return Side::Inside;
    if (distance > d.radius + 1) return Side::Outside;
    return Side::Rim;
}

} // namespace

std::optional<graphics::ARGB> sceneColourAt(int x, int y, int top) {
    const Side first = sideOf(regions::kCircle1, x, y, top);
    const Side second = sideOf(regions::kCircle2, x, y, top);
    // The second circle is painted over the first.
    if (second == Side::Inside) return kGreen;
    // The order matters: a pixel well inside the second circle is green even where the first one's
    // rim passes beneath it.
    if (second == Side::Rim || first == Side::Rim) return std::nullopt;
    return first == Side::Inside ? kLightBlue : kWhite;
}

// Only the outermost hits count, so white between the circles is passed over: hits from 10 to 20
// give {9, 10, 20, 21}.
std::optional<std::array<int, 4>> rimPixels(int y, int width, int top, double scale) {
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x) {
        if (colourOf(circlesAt(x, y, top, scale)) == kWhite) continue;
        if (first < 0) first = x;
        last = x;
    }
    // Covers both -1, no hit in the row, and 0, where no pixel lies to the left of the circle.
    if (first < 1) return std::nullopt;
    return std::array<int, 4>{first - 1, first, last, last + 1};
}

std::optional<std::string> sceneMismatch(const PixelAt& at, graphics::RectI area, int top, graphics::RectI skip) {
    for (int y = area.y; y < area.bottom(); ++y) {
        for (int x = area.x; x < area.right(); ++x) {
            if (skip.contains({x, y})) continue;
            const graphics::ARGB seen = at(x, y);
            const auto want = sceneColourAt(x, y, top);
            // Without a definite colour, any of the three passes, but a blend of them does not.
            const bool fits = want ? seen == *want : seen == kWhite || seen == kLightBlue || seen == kGreen;
            if (fits) continue;
            const std::string where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + hex(seen);
            return want ? where + ", the scene has " + hex(*want) + " there"
                        : where + " on a circle's rim, none of the scene's colours";
        }
    }
    return std::nullopt;
}

std::optional<std::string> sceneMismatch(const graphics::Surface& client, graphics::RectI area, int top,
                                         graphics::RectI skip) {
    // Cropping to the surface keeps every read within its bounds.
    return sceneMismatch([&](int x, int y) { return client.pixel(x, y); }, area.intersected(client.bounds()), top, skip);
}

std::optional<std::string> deviceSceneMismatch(const PixelAt& at, graphics::RectI area, int top, int per120) {
    // 120 stands for scale 1, so 180 gives 1.5.
    const double scale = per120 / 120.0;
    for (int y = area.y; y < area.bottom(); ++y) {
        for (int x = area.x; x < area.right(); ++x) {
            const graphics::ARGB want = colourOf(circlesAt(x, y, top, scale));
            if (const graphics::ARGB seen = at(x, y); seen != want) {
                return "at (" + std::to_string(x) + "," + std::to_string(y) + ") device pixel " + hex(seen) +
                       ", the scene has " + hex(want);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> deviceSceneMismatch(const graphics::Surface& client, int top, int per120) {
    const graphics::DeviceScale s{per120};
    // Starts at whichever is lower on the screen, so the label's strip stays out of the check even
    // when the paint area's top lies above the strip's end.
    const int from = std::max(s.toDevice(kStripHeight), s.toDevice(top));
    return deviceSceneMismatch([&](int x, int y) { return client.pixel(x, y); },
                               {0, from, client.width(), client.height() - from}, top, per120);
}

} // namespace testsupport
