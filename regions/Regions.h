#pragma once

#include "graphics/DeviceContext.h"
#include "graphics/TGPRegion.h"

#include <memory>
#include <string>

// The two overlapping circles: building, releasing, testing and painting them. The form
// owns the two region fields; these functions work on them in place. All coordinates are
// the window's client coordinates; (left, top) is the paint area's origin within them.
namespace regions {

using RegionField = std::unique_ptr<TGPRegion>;

// Releases the present pair (each field emptied before its region is freed), then builds
// the circles (left + 40, top + 20, 150, 150) and (left + 90, top + 20, 150, 150).
void rebuild(RegionField& region1, RegionField& region2, int left, int top);
// Empties both fields, releasing their regions. Does nothing on empty fields.
void release(RegionField& region1, RegionField& region2);
// False for an empty field; otherwise the region's own point test.
[[nodiscard]] inline bool contains(const TGPRegion* region, int x, int y) {
    return region != nullptr && region->IsVisible(x, y);
}
// " Region1", " Region2", both in that order, or empty, for the client point (x, y).
[[nodiscard]] std::u16string hitReport(const TGPRegion* region1, const TGPRegion* region2, int x, int y);
// Clears the whole context to white, rebuilds the pair at (left, top), fills region 1
// light blue and region 2 green.
void paint(HDC dc, RegionField& region1, RegionField& region2, int left, int top);

} // namespace regions
