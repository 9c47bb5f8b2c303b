#pragma once

#include "graphics/Color.h"
#include "graphics/Geometry.h"

#include <cassert>
#include <cstddef>
#include <span>
#include <vector>

namespace graphics {

// A width x height raster of ARGB pixels, rows top to bottom, stride() pixels apart. Owns
// its pixels, one row directly after another (stride == width), or is a view of pixels
// someone else owns (a window system's buffer that the frame is shown from, or a rectangle
// of one, whose rows are then further apart), which it then neither frees nor outlives.
// A zero-sized surface is valid and empty.
// Sizes are clamped to [0, kMaxDimension] so that width * height always fits in size_t
// and in the memory a window can sensibly ask for.
// A fill may be deferred (deferFill): it is written when the pixels are first reached
// through any accessor, const ones included, unless a writer says first that it will
// overwrite all of it (willOverwrite). Either way the pixels read are those the fill and
// the writes give in their order. A surface shared between threads must be settled first.
class Surface {
public:
    static constexpr int kMaxDimension = kMaxDeviceSide;

    Surface() = default;
    Surface(int width, int height, ARGB fill = 0);
    // A copy owns a copy of the pixels, of a view's too.
    Surface(const Surface& other);
    Surface& operator=(const Surface& other);
    Surface(Surface&& other) noexcept;
    Surface& operator=(Surface&& other) noexcept;
    ~Surface() = default;

    // Keeps no pixels of the old contents; the new pixels are `fill`. A view becomes an owner.
    // Throws std::bad_alloc when the pixels cannot be had, and then leaves size and pixels as
    // they were.
    void resize(int width, int height, ARGB fill = 0);
    // Becomes a view of width * height pixels at `pixels` (rows one after another), as they
    // are; its own pixels, if it owned any, are freed. Sizes as for resize(); never throws.
    void view(ARGB* pixels, int width, int height) noexcept { view(pixels, width, height, 0); }
    // The same with rows `stride` pixels apart (0 or less than the width: the width).
    void view(ARGB* pixels, int width, int height, std::size_t stride) noexcept;
    [[nodiscard]] bool isView() const { return data_ != nullptr && data_ != pixels_.data(); }

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] SizeI size() const { return {width_, height_}; }
    [[nodiscard]] RectI bounds() const { return {0, 0, width_, height_}; }
    [[nodiscard]] bool isEmpty() const { return width_ == 0 || height_ == 0; }
    [[nodiscard]] std::size_t stride() const { return stride_; }
    // Whether the rows follow each other without a gap, as pixels() needs.
    [[nodiscard]] bool isContiguous() const { return stride_ == static_cast<std::size_t>(width_); }

    // Unchecked: 0 <= y < height().
    [[nodiscard]] ARGB* row(int y) {
        settle();
        return data_ + static_cast<std::size_t>(y) * stride();
    }
    [[nodiscard]] const ARGB* row(int y) const {
        settle();
        return data_ + static_cast<std::size_t>(y) * stride();
    }
    // Checked: outside the surface reads 0 and writes nothing.
    [[nodiscard]] ARGB pixel(int x, int y) const;
    void setPixel(int x, int y, ARGB color);

    // Every pixel in one run: only for a contiguous surface (every owner is).
    [[nodiscard]] std::span<ARGB> pixels() {
        assert(isContiguous());
        settle();
        return {data_, count()};
    }
    [[nodiscard]] std::span<const ARGB> pixels() const {
        assert(isContiguous());
        settle();
        return {data_, count()};
    }

    // Owes a fill of `area` (clipped to the surface) with `color`; an earlier deferred fill
    // is written first. For a caller that fills an area which is often painted over whole.
    void deferFill(RectI area, ARGB color);
    // Says that every pixel of `area` is about to be written and none read before: a deferred
    // fill that lies wholly inside it is dropped, any other is written: the surface is settled
    // afterwards, ready for writers on several threads.
    void willOverwrite(RectI area);
    // Writes a deferred fill now.
    void settle() const {
        if (!deferred_.isEmpty()) [[unlikely]]
            writeDeferred();
    }

private:
    void writeDeferred() const;
    [[nodiscard]] std::size_t count() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }

    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
    // Mutable so that a const reader writes what is owed: the contents it reads are the same.
    mutable std::vector<ARGB> pixels_;  // an owner's pixels; empty for a view
    ARGB* data_ = nullptr;              // pixels_.data() for an owner, the viewed pixels for a view
    mutable RectI deferred_;
    ARGB deferredColor_ = 0;
};

} // namespace graphics
