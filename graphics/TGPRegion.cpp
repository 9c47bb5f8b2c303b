#include "graphics/TGPRegion.h"

#include "graphics/Library.h"
#include "graphics/Rasterizer.h"
#include "graphics/RegionSpans.h"
#include "graphics/TGPGraphicsPath.h"

#include <new>

using graphics::Status;

TGPRegion::TGPRegion() : FSpans(std::make_unique<graphics::RegionSpans>()) {
    graphics::noteObject(graphics::ObjectKind::Region, graphics::ObjectEvent::Created);
    FUsable = graphics::isStarted();
    if (!FUsable) FStatus = Status::NotInitialized;
}

// The region is the set of pixels whose centres lie strictly inside the path by its fill
// rule; a centre exactly on the rim is outside. Fill and IsVisible both read these spans,
// so what is painted and what is hit cannot differ.
TGPRegion::TGPRegion(const TGPGraphicsPath* path, graphics::DeviceScale scale) : TGPRegion() {
    FScale = scale;
    if (!FUsable) return;
    if (path == nullptr || path->path() == nullptr) {
        FStatus = Status::InvalidParameter;
        return;
    }
    try {
        auto spans = graphics::Rasterizer::rasterize(*path->path(), scale);
        if (!spans) {
            FStatus = Status::InvalidParameter;
            return;
        }
        *FSpans = std::move(*spans);
    } catch (const std::bad_alloc&) {
        FStatus = Status::OutOfMemory;
    }
}

TGPRegion::~TGPRegion() {
    graphics::noteObject(graphics::ObjectKind::Region, graphics::ObjectEvent::Destroyed);
}
