#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

namespace graphics {

// A drawing target handed out by a canvas: a surface of device pixels, the origin of the
// canvas's coordinates within it and a clip rectangle, both in device (surface) pixels, and
// the scale from the canvas's logical pixels to device pixels: the logical point (x, y) lies
// at origin + (x, y) * scale. Refers to the surface, does not own it; whoever hands it out
// keeps the surface alive while it is used.
// A context that is not clipped has clip == surface->bounds().
struct DeviceContext {
    DeviceContext() = default;
    DeviceContext(Surface* s, PointI o, RectI c, DeviceScale sc = {}) : surface(s), origin(o), clip(c), scale(sc) {}

    Surface* surface = nullptr;
    PointI origin;
    RectI clip;
    DeviceScale scale;

    // The whole surface, origin at its top-left, clipped to nothing.
    static DeviceContext wholeSurface(Surface& s, DeviceScale scale = {}) { return {&s, {0, 0}, s.bounds(), scale}; }
};

} // namespace graphics

// What the graphics wrappers are created on, as a toolkit canvas's Handle().
using HDC = graphics::DeviceContext*;
