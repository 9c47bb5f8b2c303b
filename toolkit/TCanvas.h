#pragma once

#include "graphics/DeviceContext.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <functional>

// A form's drawing surface, handed out as a device context (Handle()). While the form paints
// its own background the context is clipped to the area being repainted. At any other time,
// painting of its controls included, Handle() gives the plain context of the whole client
// area, clipped to nothing, and the canvas remembers that everything may have been drawn over
// (reach()), so the form can paint over again what lies above the drawer. Before such a
// context is handed out the canvas calls its preparer, which makes the surface writable.
class TCanvas {
public:
    explicit TCanvas(graphics::Surface& surface) : FSurface(&surface) {}

    [[nodiscard]] HDC Handle();

    // What the contexts handed out since the last takeReach() could draw on, in client pixels.
    [[nodiscard]] graphics::RectI takeReach();
    [[nodiscard]] bool hasReach() const { return !FReach.isEmpty(); }

    // For the form: while set, Handle() is clipped to `clip` and reaches nothing more.
    void beginOwnPaint(graphics::RectI clip);
    void endOwnPaint();
    // Called before a context outside the form's own paint is handed out; may throw.
    void setPreparer(std::function<void()> prepare) { FPrepare = std::move(prepare); }

private:
    graphics::Surface* FSurface;
    graphics::DeviceContext FDC;
    graphics::RectI FReach;
    bool FOwnPaint = false;
    graphics::RectI FOwnClip;
    std::function<void()> FPrepare;
};
