#pragma once

#include "graphics/DeviceContext.h"
#include "graphics/TGPRegion.h"
#include "regions/Circles.h"

#include <memory>
#include <string>

// The two overlapping circles: building, releasing, testing and painting them. The form
// owns the two region fields; these functions work on them in place. Coordinates are the
// window's client coordinates in logical pixels; (left, top) is the paint area's origin
// within them. The circles are rasterised at the device scale they are painted at: at scale
// 1 a region's pixels are client pixels, at a scale s above 1 they are the client area's
// device pixels, s to a logical pixel a side, from the same ellipses.
namespace regions {

using RegionField = std::unique_ptr<TGPRegion>;

// Releases the present pair (each field emptied before its region is freed), then builds
// kCircle1 and kCircle2 with the paint area's origin at (left, top), as device rasters at
// `scale`.
void rebuild(RegionField& region1, RegionField& region2, int left, int top, graphics::DeviceScale scale = {});
// Empties both fields, releasing their regions. Does nothing on empty fields.
void release(RegionField& region1, RegionField& region2);
// False for an empty field; otherwise the region's own point test.
[[nodiscard]] inline bool contains(const TGPRegion* region, int x, int y) {
    return region != nullptr && region->IsVisible(x, y);
}
// " Region1", " Region2", both in that order, or empty, for the client point (x, y).
[[nodiscard]] std::u16string hitReport(const TGPRegion* region1, const TGPRegion* region2, int x, int y);
// The same for a pointer at the client point (x, y), the floor of its logical position, over
// the device pixel `device`. Regions built at scale 1 test the integer point (x, y) as above.
// Regions built at a scale above 1 test `device` instead: the point test is made at the
// centre of the device pixel under the pointer, which is the one place where the report
// departs from the integer logical point test, so that at every device pixel the report
// tells what that pixel shows.
[[nodiscard]] std::u16string hitReport(const TGPRegion* region1, const TGPRegion* region2, int x, int y,
                                       graphics::PointI device);
// Clears the whole context to white, rebuilds the pair at (left, top) at the context's
// device scale, fills region 1 light blue and region 2 green.
void paint(HDC dc, RegionField& region1, RegionField& region2, int left, int top);

} // namespace regions
