#include "toolkit/TCanvas.h"

HDC TCanvas::Handle() {
    if (FOwnPaint) {
        FDC = {FSurface, {0, 0}, FOwnClip.intersected(FSurface->bounds())};
    } else {
        if (FPrepare) FPrepare();
        FDC = graphics::DeviceContext::wholeSurface(*FSurface);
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
