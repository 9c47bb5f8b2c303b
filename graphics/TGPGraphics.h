#pragma once

#include "graphics/Color.h"
#include "graphics/DeviceContext.h"
#include "graphics/Status.h"

class TGPBrush;
class TGPRegion;

// Draws onto a device context: in its pixels, from its origin, within its clip, with no
// anti-aliasing. Its one transform is the context's device scale (logical units to device
// pixels), 1 unless the context is finer; regions are filled as the device rasters they
// were built as, so one built for another scale is refused (InvalidParameter).
// Refers to the context's surface; does not own it.
// Made on a null context (or one with no surface) it draws nothing and reports WrongState.
class TGPGraphics {
public:
    explicit TGPGraphics(HDC dc);
    ~TGPGraphics();
    TGPGraphics(const TGPGraphics&) = delete;
    TGPGraphics& operator=(const TGPGraphics&) = delete;

    // Every pixel the context can reach takes the colour (copied, not blended).
    graphics::Status Clear(graphics::ARGB color);
    graphics::Status FillRegion(const TGPBrush* brush, const TGPRegion* region);
    [[nodiscard]] graphics::Status GetLastStatus() const { return FStatus; }
    // Device pixels per logical unit: what regions to be filled here are built for.
    [[nodiscard]] graphics::DeviceScale Scale() const { return FDC.scale; }

private:
    graphics::DeviceContext FDC;
    bool FUsable = false;
    mutable graphics::Status FStatus = graphics::Status::Ok;
};
