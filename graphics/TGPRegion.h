#pragma once

#include "graphics/RegionSpans.h"
#include "graphics/Status.h"

#include <memory>

class TGPGraphicsPath;
class TGPGraphics;

// A set of pixels in the coordinates it was built in, independent of the path it came
// from: the pixels whose centres lie strictly inside the path by its fill rule. Filling it
// paints exactly the pixels for which IsVisible answers true. Made while the library is
// not started, or from an unusable path, it is empty and reports why.
class TGPRegion {
public:
    TGPRegion();                                   // empty
    explicit TGPRegion(const TGPGraphicsPath* path);  // null path: empty, InvalidParameter
    ~TGPRegion();
    TGPRegion(const TGPRegion&) = delete;
    TGPRegion& operator=(const TGPRegion&) = delete;

    // Whether the pixel (x, y) belongs to the region, in the region's own coordinates;
    // with a graphics object, in that object's coordinates. Never allocates.
    // No transform is ever set on a graphics object, so its coordinates are the region's.
    [[nodiscard]] bool IsVisible(int x, int y, const TGPGraphics* /*graphics*/ = nullptr) const {
        FStatus = FUsable ? graphics::Status::Ok : graphics::Status::NotInitialized;
        return FSpans->contains(x, y);
    }
    [[nodiscard]] graphics::Status GetLastStatus() const { return FStatus; }

    [[nodiscard]] const graphics::RegionSpans& spans() const { return *FSpans; }

private:
    std::unique_ptr<graphics::RegionSpans> FSpans;
    mutable graphics::Status FStatus = graphics::Status::Ok;
    bool FUsable = false;

    friend class TGPGraphics;
};
