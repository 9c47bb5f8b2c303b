#include "graphics/TGPGraphicsPath.h"

#include "graphics/Library.h"
#include "graphics/Path.h"

#include <cmath>

using graphics::Status;

TGPGraphicsPath::TGPGraphicsPath(TFillMode fillMode) : fillMode_(fillMode) {
    graphics::noteObject(graphics::ObjectKind::Path, graphics::ObjectEvent::Created);
    if (!graphics::isStarted()) {
        status_ = Status::NotInitialized;
        return;
    }
    if (fillMode != FillModeAlternate && fillMode != FillModeWinding) {
        fillMode_ = FillModeAlternate;
        status_ = Status::InvalidParameter;
    }
    path_ = std::make_unique<graphics::Path>(fillMode_ == FillModeWinding ? graphics::FillRule::NonZero
                                                                          : graphics::FillRule::EvenOdd);
}

TGPGraphicsPath::~TGPGraphicsPath() {
    graphics::noteObject(graphics::ObjectKind::Path, graphics::ObjectEvent::Destroyed);
}

Status TGPGraphicsPath::AddEllipse(float x, float y, float width, float height) {
    if (!path_ || !graphics::isStarted()) return status_ = Status::NotInitialized;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return status_ = Status::InvalidParameter;
    if (!(width > 0.0f) || !(height > 0.0f)) return status_ = Status::Ok;
    const graphics::Ellipse e{x, y, width, height};
    constexpr double limit = graphics::Path::kCoordinateLimit;
    const auto inRange = [](double v) { return v >= -limit && v <= limit; };
    if (!inRange(e.left) || !inRange(e.top) || !inRange(e.left + e.width) || !inRange(e.top + e.height))
        return status_ = Status::InvalidParameter;
    path_->addEllipse(e);
    return status_ = Status::Ok;
}

TFillMode TGPGraphicsPath::GetFillMode() const {
    status_ = path_ ? Status::Ok : Status::NotInitialized;
    return fillMode_;
}
