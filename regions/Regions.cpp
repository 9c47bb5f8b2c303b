#include "regions/Regions.h"

#include "graphics/TGPGraphics.h"
#include "graphics/TGPGraphicsPath.h"
#include "graphics/TGPSolidBrush.h"

namespace regions {
namespace {

// unique_ptr::reset empties the field before it deletes the old object, so no one can
// reach a region that is being released.
void releaseField(RegionField& field) {
    if (field) field.reset();
}

// Origins come from a window's geometry, but the sums are taken in 64 bits so that even
// an absurd origin cannot overflow; it then gives a huge ellipse, which the path refuses.
float coordinate(int origin, int offset) {
    return static_cast<float>(static_cast<long long>(origin) + offset);
}

} // namespace

void rebuild(RegionField& region1, RegionField& region2, int left, int top, graphics::DeviceScale scale) {
    release(region1, region2);
    auto pathA = std::make_unique<TGPGraphicsPath>(FillModeAlternate);
    auto pathB = std::make_unique<TGPGraphicsPath>(FillModeAlternate);
    const auto d1 = static_cast<float>(kCircle1.diameter), d2 = static_cast<float>(kCircle2.diameter);
    pathA->AddEllipse(coordinate(left, kCircle1.x), coordinate(top, kCircle1.y), d1, d1);
    pathB->AddEllipse(coordinate(left, kCircle2.x), coordinate(top, kCircle2.y), d2, d2);
    region1 = std::make_unique<TGPRegion>(pathA.get(), scale);
    region2 = std::make_unique<TGPRegion>(pathB.get(), scale);
    pathA.reset();
    pathB.reset();
}

void release(RegionField& region1, RegionField& region2) {
    releaseField(region1);
    releaseField(region2);
}

std::u16string hitReport(const TGPRegion* region1, const TGPRegion* region2, int x, int y) {
    std::u16string text;
    if (contains(region1, x, y)) text += u" Region1";
    if (contains(region2, x, y)) text += u" Region2";
    return text;
}

std::u16string hitReport(const TGPRegion* region1, const TGPRegion* region2, int x, int y, graphics::PointI device) {
    const auto atDevice = [](const TGPRegion* r) { return r != nullptr && r->Scale() != graphics::DeviceScale{}; };
    if (!atDevice(region1) && !atDevice(region2)) return hitReport(region1, region2, x, y);
    return hitReport(region1, region2, device.x, device.y);
}

void paint(HDC dc, RegionField& region1, RegionField& region2, int left, int top) {
    auto graphics = std::make_unique<TGPGraphics>(dc);
    graphics->Clear(kBackground);
    rebuild(region1, region2, left, top, graphics->Scale());
    auto brush = std::make_unique<TGPSolidBrush>(kCircle1.color);
    graphics->FillRegion(brush.get(), region1.get());
    brush->SetColor(kCircle2.color);
    graphics->FillRegion(brush.get(), region2.get());
    graphics.reset();
    brush.reset();
}

} // namespace regions
