#include "regions/Regions.h"

#include "graphics/TGPGraphics.h"
#include "graphics/TGPGraphicsPath.h"
#include "graphics/TGPSolidBrush.h"

namespace regions {
namespace {

constexpr float kDiameter = 150.0f;
constexpr graphics::ARGB kBackground = 0xFFFFFFFF;
constexpr graphics::ARGB kRegion1Color = 0xFFADD8E6;
constexpr graphics::ARGB kRegion2Color = 0xFF008000;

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
    const float x1 = coordinate(left, 40);
    const float y = coordinate(top, 20);
    auto pathA = std::make_unique<TGPGraphicsPath>(FillModeAlternate);
    auto pathB = std::make_unique<TGPGraphicsPath>(FillModeAlternate);
    pathA->AddEllipse(x1, y, kDiameter, kDiameter);
    pathB->AddEllipse(x1 + 50.0f, y, kDiameter, kDiameter);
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
    auto brush = std::make_unique<TGPSolidBrush>(kRegion1Color);
    graphics->FillRegion(brush.get(), region1.get());
    brush->SetColor(kRegion2Color);
    graphics->FillRegion(brush.get(), region2.get());
    graphics.reset();
    brush.reset();
}

} // namespace regions
