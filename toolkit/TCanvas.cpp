/*
 * Picks the frame and clip for each device context. The single FDC is refilled by every Handle()
 * call, so a context obtained earlier changes with it.
 */
#include "toolkit/TCanvas.h"

toolkit::Frame& TCanvas::target() {
    if (FPainting != nullptr) return *FPainting;
    toolkit::Frame* frame = FSource ? FSource() : nullptr;
    return frame != nullptr ? *frame : FNowhere;
}

HDC TCanvas::Handle() {
    toolkit::Frame& frame = target();
    graphics::Surface& surface = frame.pixels;
    if (FOwnPaint) {
        FDC = {&surface, {0, 0}, FOwnClip.intersected(surface.bounds()), frame.scale};
    } else {
        FDC = graphics::DeviceContext::wholeSurface(surface, frame.scale);
        // Own painting adds nothing here: its clip is the area already being repainted.
        FReach = FReach.united(FDC.clip);
    }
    return &FDC;
}

graphics::RectI TCanvas::takeReach() {
    const graphics::RectI r = FReach;
    FReach = {};
    return r;
}

void TCanvas::beginOwnPaint(graphics::RectI clip) {
    FOwnPaint = true;
    FOwnClip = clip;
}

void TCanvas::endOwnPaint() { FOwnPaint = false; }
