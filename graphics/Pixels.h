#pragma once

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <cstddef>

// Filling and copying blocks of pixels: the one home of these loops for every layer.
namespace graphics {

// Sets n pixels from p on to `color`, as fast as the C library's memset.
void fillPixels(ARGB* p, std::size_t n, ARGB color);

// How a run of pixels is set: fillPixels, or a caller's own stores (past the cache, say).
using FillRun = void (*)(ARGB* p, std::size_t n, ARGB color);

// The quickest way to set each run of a job that sets `bytes` in all: a large job is quicker
// by stores other than a small one's, even in runs of a row each.
[[nodiscard]] FillRun fillRunFor(std::size_t bytes);

// A width x height block whose first pixel is `first`, its rows `stride` pixels apart, set
// to `color`; rows that follow each other without a gap are filled as one run. With fillPixels
// the runs are set as fillRunFor the whole block says.
void fillBlock(ARGB* first, std::size_t stride, std::size_t width, std::size_t height, ARGB color,
               FillRun run = fillPixels);

// The part of `area` inside the surface set to `color`.
void fillRect(Surface& surface, RectI area, ARGB color);

// The pixels of `area` copied from `from` to the same place in `to`, where it lies in both.
void copyRect(const Surface& from, Surface& to, RectI area);

// The part of `area` inside `to` set from the pixels at `from`, rows `fromStride` pixels apart,
// the first of them going to area's top-left; a stride of 0 sets every row from the same one
// (a column of a frame: its margin and line). Quick for short rows too: no call a row.
void copyPixels(Surface& to, RectI area, const ARGB* from, std::size_t fromStride);

} // namespace graphics
