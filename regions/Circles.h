#pragma once

#include "graphics/Color.h"

// The two circles as the program paints them, in paint-area coordinates: each one's bounding
// square and colour, the second painted over the first, on the background. Nothing but
// constants, for whoever must know the picture without drawing it.
namespace regions {

struct Circle {
    int x, y, diameter;
    graphics::ARGB color;
};
inline constexpr graphics::ARGB kBackground = 0xFFFFFFFF;
inline constexpr Circle kCircle1{40, 20, 150, 0xFFADD8E6};   // light blue, on the left
inline constexpr Circle kCircle2{90, 20, 150, 0xFF008000};   // green, on the right

} // namespace regions
