#pragma once

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "regions/Circles.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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
// The client area at the design size, as the window definition makes it.
inline constexpr graphics::SizeI kDesignClientSize{284, kStripHeight + kPaintBoxHeight};
// The label in the strip: its top-left and its font, as the window definition sets them.
inline constexpr graphics::PointI kLabelAt{17, 11};
inline constexpr const char* kLabelFontFamily = "Courier New";
inline constexpr int kLabelFontHeight = -13;
// Its caption before the pointer has been over the paint area.
inline constexpr std::u16string_view kFirstCaption = u"Label1";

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

// At a device scale: which circles hold the device pixel (x, y) of a client area drawn at
// `scale` whose paint area's top is at logical `top`, by each circle's own rule at device pixel
// centres, as the program rasterises them (first: circle 1, second: circle 2). At whole and
// half scales the terms are multiples of a half, so no tie comes out of rounding.
[[nodiscard]] inline std::pair<bool, bool> circlesAt(int x, int y, int top, double scale) {
    const auto in = [&](const regions::Circle& c) {
        const Disc d = discOf(c, top);
        const double dx = x + 0.5 - d.x * scale, dy = y + 0.5 - d.y * scale, r = d.radius * scale;
        return dx * dx + dy * dy < r * r;
    };
    return {in(regions::kCircle1), in(regions::kCircle2)};
}
// The colour of a pixel in those circles, the second painted over the first.
[[nodiscard]] constexpr graphics::ARGB colourOf(std::pair<bool, bool> in) {
    return in.second ? kGreen : in.first ? kLightBlue : kWhite;
}
// The device pixels of row `y` across the circles' outer rims, for a client area `width`
// device pixels wide drawn at `scale` whose paint area's top is at logical `top`: the first and
// the last that lie in a circle, and the white one just outside each. Nullopt if no pixel of the
// row lies in a circle, or the first that does has none before it.
[[nodiscard]] std::optional<std::array<int, 4>> rimPixels(int y, int width, int top, double scale);
// The first device pixel of `area` (device pixels of a client area drawn at `per120` 120ths whose
// paint area's top is at logical `top`) whose colour is not the one the circles' rule at device
// pixel centres gives, in words ("at (165,125) device pixel 0xFFFFFFFF, the scene has
// 0xFF008000"); nullopt when there is none. Without `area`: all of `client` below the strip.
[[nodiscard]] std::optional<std::string> deviceSceneMismatch(const PixelAt& at, graphics::RectI area, int top, int per120);
[[nodiscard]] std::optional<std::string> deviceSceneMismatch(const graphics::Surface& client, int top, int per120);
// The caption for a pointer over a pixel in those circles.
[[nodiscard]] inline std::u16string reportOf(std::pair<bool, bool> in) {
    return std::u16string(in.first ? u" Region1" : u"") + (in.second ? u" Region2" : u"");
}

} // namespace testsupport
