#include "graphics/TGPRegion.h"

#include "graphics/Library.h"
#include "graphics/Rasterizer.h"
#include "graphics/RegionSpans.h"
#include "graphics/TGPGraphicsPath.h"

#include <new>

using graphics::Status;

TGPRegion::TGPRegion() : spans_(std::make_unique<graphics::RegionSpans>()) {
    graphics::noteObject(graphics::ObjectKind::Region, graphics::ObjectEvent::Created);
    usable_ = graphics::isStarted();
    if (!usable_) status_ = Status::NotInitialized;
}

// The region is the set of pixels whose centres lie strictly inside the path by its fill
// rule; a centre exactly on the rim is outside. Fill and IsVisible both read these spans,
// so what is painted and what is hit cannot differ.
TGPRegion::TGPRegion(const TGPGraphicsPath* path) : TGPRegion() {
    if (!usable_) return;
    if (path == nullptr || path->path() == nullptr) {
        status_ = Status::InvalidParameter;
        return;
    }
    try {
        auto spans = graphics::Rasterizer::rasterize(*path->path());
        if (!spans) {
            status_ = Status::InvalidParameter;
            return;
        }
        *spans_ = std::move(*spans);
    } catch (const std::bad_alloc&) {
        status_ = Status::OutOfMemory;
    }
}

TGPRegion::~TGPRegion() {
    graphics::noteObject(graphics::ObjectKind::Region, graphics::ObjectEvent::Destroyed);
}
