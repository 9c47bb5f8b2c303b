#pragma once

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <initializer_list>

// Reading frames back in tests. Rectangles are in the surface's pixels and must lie inside it.
namespace testsupport {

// The pixels of `r` as a surface of their own.
[[nodiscard]] graphics::Surface copyOf(const graphics::Surface& s, graphics::RectI r);
[[nodiscard]] bool samePixels(const graphics::Surface& a, const graphics::Surface& b);
[[nodiscard]] int countIn(const graphics::Surface& s, graphics::RectI r, graphics::ARGB color);
// Pixels of `r` in none of the background colours: the ink of text or drawing.
[[nodiscard]] int inkIn(const graphics::Surface& s, graphics::RectI r,
                        std::initializer_list<graphics::ARGB> backgrounds = {0xFFFFFFFF});
// Rows of `r` holding a pixel no brighter than `level` in any channel: how many rows dark text
// on a light ground covers.
[[nodiscard]] int darkRows(const graphics::Surface& s, graphics::RectI r, unsigned level = 0x80);

} // namespace testsupport
