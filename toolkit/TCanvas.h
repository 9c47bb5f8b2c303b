#pragma once

#include "graphics/DeviceContext.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/Frame.h"

#include <functional>

// A form's drawing surface, handed out as a device context (Handle()). While the form paints
// its own background the context is clipped to the area being repainted. At any other time,
// painting of its controls included, Handle() gives the plain context of the whole client
// area, clipped to nothing, and the canvas remembers that everything may have been drawn over
// (reach()), so the form can paint over again what lies above the drawer. Outside a paint
// that context is on the frame its source hands out (the next one to be shown); with no
// source it draws on nothing.
class TCanvas {
public:
    // The frame that drawing outside a paint goes into (null: none); may throw.
    using FrameSource = std::function<toolkit::Frame*()>;

    [[nodiscard]] HDC Handle();

    // What the contexts handed out since the last takeReach() could draw on, in the frame's
    // device pixels.
    [[nodiscard]] graphics::RectI takeReach();
    [[nodiscard]] bool hasReach() const { return !FReach.isEmpty(); }

    // For the form: between these, contexts are on `frame`, the frame being painted.
    void beginPaint(toolkit::Frame& frame) { FPainting = &frame; }
    void endPaint() { FPainting = nullptr; }
    // For the form: while set, Handle() is clipped to `clip` (the frame's device pixels) and
    // reaches nothing more.
    void beginOwnPaint(graphics::RectI clip);
    void endOwnPaint();
    void setFrameSource(FrameSource source) { FSource = std::move(source); }

private:
    [[nodiscard]] toolkit::Frame& target();

    toolkit::Frame* FPainting = nullptr;
    toolkit::Frame FNowhere;
    graphics::DeviceContext FDC;
    graphics::RectI FReach;
    bool FOwnPaint = false;
    graphics::RectI FOwnClip;
    FrameSource FSource;
};
