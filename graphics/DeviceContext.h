#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

namespace graphics {

// A drawing target handed out by a canvas: a surface, the origin of the canvas's
// coordinates within it, and a clip rectangle in surface pixels. Refers to the surface,
// does not own it; whoever hands it out keeps the surface alive while it is used.
// A context that is not clipped has clip == surface->bounds().
struct DeviceContext {
    Surface* surface = nullptr;
    PointI origin;
    RectI clip;

    // The whole surface, origin at its top-left, clipped to nothing.
    static DeviceContext wholeSurface(Surface& s) { return {&s, {0, 0}, s.bounds()}; }
};

} // namespace graphics

// What the graphics wrappers are created on, as a toolkit canvas's Handle().
using HDC = graphics::DeviceContext*;
