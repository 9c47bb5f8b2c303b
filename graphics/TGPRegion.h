#pragma once

#include "graphics/RegionSpans.h"
#include "graphics/Status.h"

#include <memory>

class TGPGraphicsPath;
class TGPGraphics;

// A set of pixels, independent of the path it came from: the pixels whose centres lie
// strictly inside the path by its fill rule. Built for a device scale s, its pixels are
// device pixels of a raster s times as fine as the path's coordinates (the path mapped by
// s, then the same rule at device pixel centres); its own coordinates are those device
// pixels. At scale 1, the default, they are the path's own pixels. Filling it on a graphics
// object of the same scale paints exactly the pixels for which IsVisible answers true.
// Made while the library is not started, or from an unusable path, it is empty and reports
// why.
class TGPRegion {
public:
    TGPRegion();                                   // empty
    // Null path: empty, InvalidParameter.
    explicit TGPRegion(const TGPGraphicsPath* path, graphics::DeviceScale scale = {});
    ~TGPRegion();
    TGPRegion(const TGPRegion&) = delete;
    TGPRegion& operator=(const TGPRegion&) = delete;

    // Whether the pixel (x, y) belongs to the region, in the region's own coordinates;
    // with a graphics object, in that object's coordinates. Never allocates.
    // The graphics objects' only transform is their device scale, and a region is filled
    // only on one of its own scale, so those coordinates are the region's.
    [[nodiscard]] bool IsVisible(int x, int y, const TGPGraphics* /*graphics*/ = nullptr) const {
        FStatus = FUsable ? graphics::Status::Ok : graphics::Status::NotInitialized;
        return FSpans->contains(x, y);
    }
    [[nodiscard]] graphics::Status GetLastStatus() const { return FStatus; }
    // The device scale the region was built for.
    [[nodiscard]] graphics::DeviceScale Scale() const { return FScale; }

    [[nodiscard]] const graphics::RegionSpans& spans() const { return *FSpans; }

private:
    std::unique_ptr<graphics::RegionSpans> FSpans;
    mutable graphics::Status FStatus = graphics::Status::Ok;
    graphics::DeviceScale FScale;
    bool FUsable = false;

    friend class TGPGraphics;
};
