#include "graphics/Surface.h"

#include <algorithm>
#include <cwchar>

namespace graphics {

void fillPixels(ARGB* p, std::size_t n, ARGB color) {
    // The C library's fill of 32-bit units (wchar_t is one here) is as wide and as fast as
    // memset; a loop of ours is not.
    static_assert(sizeof(wchar_t) == sizeof(ARGB));
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(color), n);
}

Surface::Surface(int width, int height, ARGB fill) { resize(width, height, fill); }

void Surface::resize(int width, int height, ARGB fill) {
    width_ = std::clamp(width, 0, kMaxDimension);
    height_ = std::clamp(height, 0, kMaxDimension);
    if (width_ == 0 || height_ == 0) width_ = height_ = 0;
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    // A window shrunk after being made huge gives the memory back rather than keep it for good;
    // below some megabytes the capacity is kept, so that resizing back and forth does not churn.
    constexpr std::size_t kKeptPixels = std::size_t{2} << 20;
    if (pixels_.capacity() > kKeptPixels && count < pixels_.capacity() / 2) std::vector<ARGB>(count, fill).swap(pixels_);
    else pixels_.assign(count, fill);
}

ARGB Surface::pixel(int x, int y) const {
    return bounds().contains({x, y}) ? row(y)[x] : 0;
}

void Surface::setPixel(int x, int y, ARGB color) {
    if (bounds().contains({x, y})) row(y)[x] = color;
}

} // namespace graphics
