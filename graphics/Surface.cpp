#include "graphics/Surface.h"

#include "graphics/Pixels.h"

#include <algorithm>

namespace graphics {

Surface::Surface(int width, int height, ARGB fill) { resize(width, height, fill); }

void Surface::resize(int width, int height, ARGB fill) {
    int w = std::clamp(width, 0, kMaxDimension);
    int h = std::clamp(height, 0, kMaxDimension);
    if (w == 0 || h == 0) w = h = 0;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // A window shrunk after being made huge gives the memory back rather than keep it for good;
    // below some megabytes the capacity is kept, so that resizing back and forth does not churn.
    // New storage is made aside and swapped in, and the size set only after: a failed
    // allocation leaves the surface as it was.
    constexpr std::size_t kKeptPixels = std::size_t{2} << 20;
    if (count > pixels_.capacity() || (pixels_.capacity() > kKeptPixels && count < pixels_.capacity() / 2))
        std::vector<ARGB>(count, fill).swap(pixels_);
    else
        pixels_.assign(count, fill);
    width_ = w;
    height_ = h;
    deferred_ = {};
}

void Surface::deferFill(RectI area, ARGB color) {
    settle();
    deferred_ = area.intersected(bounds());
    deferredColor_ = color;
}

void Surface::willOverwrite(RectI area) {
    if (deferred_.isEmpty()) return;
    // Written now even where the two do not meet: callers go on to write rows from several
    // threads, and a fill still owed would be settled by whichever reached it first.
    if (deferred_.intersected(area) == deferred_) deferred_ = {};
    else writeDeferred();
}

void Surface::writeDeferred() const {
    const RectI r = deferred_;
    deferred_ = {};
    fillBlock(pixels_.data() + static_cast<std::size_t>(r.y) * stride() + static_cast<std::size_t>(r.x), stride(),
              static_cast<std::size_t>(r.width), static_cast<std::size_t>(r.height), deferredColor_);
}

ARGB Surface::pixel(int x, int y) const {
    return bounds().contains({x, y}) ? row(y)[x] : 0;
}

void Surface::setPixel(int x, int y, ARGB color) {
    if (bounds().contains({x, y})) row(y)[x] = color;
}

} // namespace graphics
