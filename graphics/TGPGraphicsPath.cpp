/*
 * Builds the ellipses that regions are rasterised from. The constructor settles once whether there
 * is a path: without a started library FPath stays null, and AddEllipse and GetFillMode then
 * report NotInitialized. AddEllipse checks all its numbers before it touches the path, so a
 * refused call changes only FStatus.
 */
#include "graphics/TGPGraphicsPath.h"

#include "graphics/Library.h"
#include "graphics/Path.h"

#include <cmath>

using graphics::Status;

TGPGraphicsPath::TGPGraphicsPath(TFillMode fillMode) : FFillMode(fillMode) {
    graphics::noteObject(graphics::ObjectKind::Path, graphics::ObjectEvent::Created);
    if (!graphics::isStarted()) {
        FStatus = Status::NotInitialized;
        return;
    }
    // A value outside the enum falls back to even-odd and the path is still made, so later calls
    // work after this InvalidParameter.
    if (fillMode != FillModeAlternate && fillMode != FillModeWinding) {
        FFillMode = FillModeAlternate;
        FStatus = Status::InvalidParameter;
    }
    FPath = std::make_unique<graphics::Path>(FFillMode == FillModeWinding ? graphics::FillRule::NonZero
                                                                          : graphics::FillRule::EvenOdd);
}

TGPGraphicsPath::~TGPGraphicsPath() {
    graphics::noteObject(graphics::ObjectKind::Path, graphics::ObjectEvent::Destroyed);
}

Status TGPGraphicsPath::AddEllipse(float x, float y, float width, float height) {
    if (!FPath || !graphics::isStarted()) return FStatus = Status::NotInitialized;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return FStatus = Status::InvalidParameter;
    if (!(width > 0.0f) || !(height > 0.0f)) return FStatus = Status::Ok;
    // Widened before adding, as a float sum could round a far edge back onto the limit: 1048576 +
    // 0.01 is 1048576 in float.
    const graphics::Ellipse e{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                              static_cast<double>(height)};
    constexpr double limit = graphics::Path::kCoordinateLimit;
    const auto inRange = [](double v) { return v >= -limit && v <= limit; };
    if (!inRange(e.left) || !inRange(e.top) || !inRange(e.left + e.width) || !inRange(e.top + e.height))
        return FStatus = Status::InvalidParameter;
    FPath->addEllipse(e);
    return FStatus = Status::Ok;
}

TFillMode TGPGraphicsPath::GetFillMode() const {
    FStatus = FPath ? Status::Ok : Status::NotInitialized;
    return FFillMode;
}
