#pragma once

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "regions/Circles.h"

#include <functional>
#include <optional>
#include <string>

// The program's scene as every test and benchmark checks it: the circles and colours the
// program paints (regions/Regions.h) in the paint area that the window definition hangs from
// the client area's bottom, below the label's strip. Client coordinates; the paint area's
// left edge is the client area's, `top` its top.
namespace testsupport {

inline constexpr graphics::ARGB kWhite = regions::kBackground;
inline constexpr graphics::ARGB kLightBlue = regions::kCircle1.color;
inline constexpr graphics::ARGB kGreen = regions::kCircle2.color;
inline constexpr int kStripHeight = 30;        // the paint area's top at the design size
inline constexpr int kPaintBoxHeight = 207;

// A circle of the scene as a disc in client coordinates.
struct Disc {
    double x, y, radius;
};
[[nodiscard]] constexpr Disc discOf(const regions::Circle& c, int top) {
    const double r = c.diameter / 2.0;
    return {c.x + r, top + c.y + r, r};
}

// The colour of client pixel (x, y) for a paint area at `top`; nullopt within a pixel of a
// circle's rim, where the rasteriser's rule decides.
[[nodiscard]] std::optional<graphics::ARGB> sceneColourAt(int x, int y, int top);

using PixelAt = std::function<graphics::ARGB(int x, int y)>;   // a client pixel as shown
// The first pixel of `area` (outside `skip`) that the scene for a paint area at `top` does
// not allow, in words: which pixel, what it is and what the scene has there (on a rim, any
// of the scene's colours but no other); nullopt when there is none.
[[nodiscard]] std::optional<std::string> sceneMismatch(const PixelAt& at, graphics::RectI area, int top,
                                                       graphics::RectI skip = {});
[[nodiscard]] std::optional<std::string> sceneMismatch(const graphics::Surface& client, graphics::RectI area, int top,
                                                       graphics::RectI skip = {});

} // namespace testsupport
