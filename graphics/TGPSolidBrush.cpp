/*
 * Holds a brush's colour and last status. Usability is settled once, at construction: a brush made
 * before the library starts stays unusable after it has started, and SetColor then keeps the old
 * colour.
 */
#include "graphics/TGPSolidBrush.h"

#include "graphics/Library.h"

TGPBrush::TGPBrush() : FUsable(graphics::isStarted()) {
    graphics::noteObject(graphics::ObjectKind::Brush, graphics::ObjectEvent::Created);
    if (!FUsable) FStatus = graphics::Status::NotInitialized;
}

TGPBrush::~TGPBrush() {
    graphics::noteObject(graphics::ObjectKind::Brush, graphics::ObjectEvent::Destroyed);
}

TGPSolidBrush::TGPSolidBrush(graphics::ARGB color) : FColor(color) {}

graphics::Status TGPSolidBrush::SetColor(graphics::ARGB color) {
    if (!FUsable || !graphics::isStarted()) return FStatus = graphics::Status::NotInitialized;
    FColor = color;
    return FStatus = graphics::Status::Ok;
}
