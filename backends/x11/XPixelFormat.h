#pragma once

#include "backends/x11/XConnection.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace backends::x11 {

// How ARGB colours become pixel values of one visual: shifted into the masks of a TrueColor
// visual, or a cell of the default colormap of a colour-mapped one (PseudoColor, StaticColor,
// GrayScale, StaticGray). There the palette is made of the colours it is asked to show: each
// gets a cell of its own while the colormap has room (up to kMaxOwnColours), the most used
// of a frame first; after that, the nearest of those and of a small colour cube and grey ramp
// allocated up front. Frees its colours.
class PixelFormat {
public:
    // Cells taken for the colours shown, beyond the cube and ramp: the colormap is shared
    // with every other client of the display.
    static constexpr std::size_t kMaxOwnColours = 96;

    // Throws std::runtime_error with one line when the visual cannot show our pixels.
    PixelFormat(Connection& connection, Visual* visual, unsigned depth);
    ~PixelFormat();
    PixelFormat(const PixelFormat&) = delete;
    PixelFormat& operator=(const PixelFormat&) = delete;

    // Pixels are our ARGB words as they are (32 bits, 8-8-8 masks); the byte order is the image's.
    [[nodiscard]] bool isArgb() const { return argb_; }
    [[nodiscard]] bool isColourMapped() const { return !trueColor_; }
    // Gives the colours of `area` of `frame` their cells, the most used first, before its
    // pixels are converted run by run.
    void learn(const graphics::Surface& frame, graphics::RectI area);
    [[nodiscard]] unsigned long pixel(graphics::ARGB colour);

private:
    struct Entry { int r, g, b; unsigned long pixel; };
    // A cell for `colour` (opaque) as close as the colormap makes it; false when it is full.
    bool allocate(graphics::ARGB colour, unsigned long& pixel);
    [[nodiscard]] unsigned long nearest(graphics::ARGB colour) const;

    Connection& connection_;
    Visual* visual_;
    bool trueColor_ = false;
    bool argb_ = false;
    Colormap colormap_ = None;
    std::vector<Entry> palette_;
    std::size_t ownColours_ = 0;
    bool full_ = false;
    std::unordered_map<graphics::ARGB, unsigned long> known_;
};

} // namespace backends::x11
