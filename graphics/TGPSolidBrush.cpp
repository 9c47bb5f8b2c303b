#include "graphics/TGPSolidBrush.h"

#include "graphics/Library.h"

TGPBrush::TGPBrush() : usable_(graphics::isStarted()) {
    graphics::noteObject(graphics::ObjectKind::Brush, graphics::ObjectEvent::Created);
    if (!usable_) status_ = graphics::Status::NotInitialized;
}

TGPBrush::~TGPBrush() {
    graphics::noteObject(graphics::ObjectKind::Brush, graphics::ObjectEvent::Destroyed);
}

TGPSolidBrush::TGPSolidBrush(graphics::ARGB color) : color_(color) {}

graphics::Status TGPSolidBrush::SetColor(graphics::ARGB color) {
    if (!usable_ || !graphics::isStarted()) return status_ = graphics::Status::NotInitialized;
    color_ = color;
    return status_ = graphics::Status::Ok;
}
