#include "graphics/Surface.h"

#include <algorithm>

namespace graphics {

Surface::Surface(int width, int height, ARGB fill) { resize(width, height, fill); }

void Surface::resize(int width, int height, ARGB fill) {
    width_ = std::clamp(width, 0, kMaxDimension);
    height_ = std::clamp(height, 0, kMaxDimension);
    if (width_ == 0 || height_ == 0) width_ = height_ = 0;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
}

ARGB Surface::pixel(int x, int y) const {
    return bounds().contains({x, y}) ? row(y)[x] : 0;
}

void Surface::setPixel(int x, int y, ARGB color) {
    if (bounds().contains({x, y})) row(y)[x] = color;
}

} // namespace graphics
