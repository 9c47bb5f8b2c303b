#include "graphics/Pixels.h"

#include <algorithm>
#include <cwchar>

namespace graphics {

void fillPixels(ARGB* p, std::size_t n, ARGB color) {
    // The C library's fill of 32-bit units (wchar_t is one here) is as wide and as fast as
    // memset; a loop of ours is not.
    static_assert(sizeof(wchar_t) == sizeof(ARGB));
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(color), n);
}

void fillBlock(ARGB* first, std::size_t stride, std::size_t width, std::size_t height, ARGB color, FillRun run) {
    // A narrow column (a frame's edge) costs a call a row through the C library's fill; stores
    // of our own are quicker there.
    if (width <= 8 && width != stride && run == fillPixels) {
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) first[y * stride + x] = color;
        return;
    }
    if (width == stride) {
        run(first, width * height, color);
        return;
    }
    for (std::size_t y = 0; y < height; ++y) run(first + y * stride, width, color);
}

void fillRect(Surface& surface, RectI area, ARGB color) {
    const RectI r = area.intersected(surface.bounds());
    if (r.isEmpty()) return;
    fillBlock(surface.row(r.y) + r.x, surface.stride(), static_cast<std::size_t>(r.width),
              static_cast<std::size_t>(r.height), color);
}

void copyRect(const Surface& from, Surface& to, RectI area) {
    const RectI r = area.intersected(from.bounds()).intersected(to.bounds());
    if (r.isEmpty()) return;
    if (r.width == from.width() && r.width == to.width() && from.isContiguous() && to.isContiguous()) {
        std::copy_n(from.row(r.y), static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height), to.row(r.y));
        return;
    }
    for (int y = r.y; y < r.bottom(); ++y) std::copy_n(from.row(y) + r.x, r.width, to.row(y) + r.x);
}

} // namespace graphics
