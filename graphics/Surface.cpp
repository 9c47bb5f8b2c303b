#include "graphics/Surface.h"

#include "graphics/Pixels.h"

#include <algorithm>
#include <utility>

namespace graphics {

Surface::Surface(int width, int height, ARGB fill) { resize(width, height, fill); }

Surface::Surface(const Surface& other)
    : width_(other.width_), height_(other.height_), stride_(static_cast<std::size_t>(other.width_)),
      deferred_(other.deferred_), deferredColor_(other.deferredColor_) {
    if (!other.isView()) {
        pixels_ = other.pixels_;
    } else if (other.isContiguous()) {
        pixels_.assign(other.data_, other.data_ + other.count());
    } else {
        pixels_.resize(count());
        for (int y = 0; y < height_; ++y)
            std::copy_n(other.data_ + static_cast<std::size_t>(y) * other.stride_, width_,
                        pixels_.data() + static_cast<std::size_t>(y) * stride_);
    }
    data_ = pixels_.data();
}

Surface& Surface::operator=(const Surface& other) {
    if (this != &other) {
        Surface copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Surface::Surface(Surface&& other) noexcept { *this = std::move(other); }

Surface& Surface::operator=(Surface&& other) noexcept {
    if (this == &other) return *this;
    const bool view = other.isView();
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
    pixels_ = std::move(other.pixels_);  // a vector's move keeps its buffer where it is
    other.pixels_.clear();
    data_ = view ? other.data_ : pixels_.data();
    other.data_ = nullptr;
    deferred_ = std::exchange(other.deferred_, {});
    deferredColor_ = other.deferredColor_;
    return *this;
}

void Surface::view(ARGB* pixels, int width, int height, std::size_t stride) noexcept {
    int w = std::clamp(width, 0, kMaxDimension);
    int h = std::clamp(height, 0, kMaxDimension);
    if (w == 0 || h == 0 || pixels == nullptr) w = h = 0;
    std::vector<ARGB>().swap(pixels_);
    width_ = w;
    height_ = h;
    stride_ = std::max(stride, static_cast<std::size_t>(w));
    data_ = w == 0 ? nullptr : pixels;
    deferred_ = {};
}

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
    data_ = pixels_.data();
    width_ = w;
    height_ = h;
    stride_ = static_cast<std::size_t>(w);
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
    fillBlock(data_ + static_cast<std::size_t>(r.y) * stride() + static_cast<std::size_t>(r.x), stride(),
              static_cast<std::size_t>(r.width), static_cast<std::size_t>(r.height), deferredColor_);
}

ARGB Surface::pixel(int x, int y) const {
    return bounds().contains({x, y}) ? row(y)[x] : 0;
}

void Surface::setPixel(int x, int y, ARGB color) {
    if (bounds().contains({x, y})) row(y)[x] = color;
}

} // namespace graphics
