#include "graphics/Blend.h"
#include "graphics/Pixels.h"

#include <gtest/gtest.h>

namespace {

using graphics::ARGB;
using graphics::RectI;
using graphics::Surface;

// Each pixel's colour by whether `area` (clipped) holds it.
void expectOnly(const Surface& s, RectI area, ARGB inside, ARGB outside) {
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            ASSERT_EQ(s.pixel(x, y), area.contains({x, y}) ? inside : outside) << x << "," << y;
}

struct RectCase {
    const char* name;
    RectI area;
};

// Whole rows, part rows, areas over every edge, and none at all.
const RectCase kRects[] = {
    {"inside", {2, 1, 3, 2}},
    {"whole rows", {0, 1, 7, 3}},
    {"everything", {0, 0, 7, 5}},
    {"over the top-left", {-3, -2, 5, 4}},
    {"over the bottom-right", {5, 3, 10, 10}},
    {"wider than the surface", {-1, 2, 20, 1}},
    {"outside", {7, 0, 2, 2}},
    {"empty", {1, 1, 0, 3}},
};

TEST(Pixels, FillAndCopyTouchOnlyTheRectInsideTheSurfaces) {
    for (const RectCase& c : kRects) {
        SCOPED_TRACE(c.name);
        Surface s(7, 5, 0xFF000000u);
        graphics::fillRect(s, c.area, 0xFF112233u);
        expectOnly(s, c.area, 0xFF112233u, 0xFF000000u);

        // Into a surface of another width and height: only where the area lies in both.
        Surface to(6, 6, 0xFFFFFFFFu);
        graphics::copyRect(s, to, c.area);
        expectOnly(to, c.area.intersected(s.bounds()), 0xFF112233u, 0xFFFFFFFFu);
    }
}

// A view of a rectangle of a larger surface (rows a stride apart) is written and read as a
// surface of its own: fills, deferred fills, copies in and out never reach the pixels beside it.
TEST(Pixels, AViewOfARectangleTouchesNothingBesideIt) {
    const RectI inner{2, 1, 3, 3};
    for (const RectCase& c : kRects) {
        SCOPED_TRACE(c.name);
        Surface outer(7, 5, 0xFF000000u);
        Surface view;
        view.view(outer.row(inner.y) + inner.x, inner.width, inner.height, outer.stride());
        ASSERT_EQ(view.stride(), 7u);
        EXPECT_FALSE(view.isContiguous());
        graphics::fillRect(view, c.area, 0xFF112233u);
        expectOnly(outer, c.area.intersected(view.bounds()).translated(inner.x, inner.y), 0xFF112233u, 0xFF000000u);

        view.deferFill(view.bounds(), 0xFF445566u);
        Surface copy(view);   // owns rows of its own, and the fill still owed
        EXPECT_TRUE(copy.isContiguous());
        expectOnly(copy, copy.bounds(), 0xFF445566u, 0);
        view.settle();
        expectOnly(outer, inner, 0xFF445566u, 0xFF000000u);

        Surface whole(3, 3, 0xFF778899u);
        graphics::copyRect(whole, view, whole.bounds());
        expectOnly(outer, inner, 0xFF778899u, 0xFF000000u);
    }
}

TEST(Blend, OnAnOpaqueDestinationCoverageBlendingIsExactSourceOver) {
    // Text blends through the quick path and fills through the exact one: the two must not
    // tell apart what both draw on the frame, which is opaque.
    for (std::uint32_t coverage = 0; coverage < 256; ++coverage)
        for (std::uint32_t s = 0; s < 256; s += 3)
            for (std::uint32_t d = 0; d < 256; ++d) {
                const ARGB color = graphics::makeARGB(255, static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(255 - s), static_cast<std::uint8_t>(s / 2));
                const ARGB dst = graphics::makeARGB(255, static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(d / 3), static_cast<std::uint8_t>(255 - d));
                const ARGB src = (color & 0x00FFFFFFu) | (coverage << 24);
                const ARGB exact = graphics::blendOver(src, dst);
                ASSERT_EQ(graphics::blendCoverage(dst, color, coverage), exact) << coverage << " " << s << " " << d;
            }
}

} // namespace

namespace {

// Logical sizes round to the nearest device pixel; rectangles grow to every device pixel
// they touch, so damage at a fractional scale never leaves a stale sliver.
TEST(DeviceScale, MapsSizesByRoundingAndRectanglesOutward) {
    using graphics::DeviceScale;
    using graphics::SizeI;
    struct Case { int per120; SizeI size; SizeI device; RectI rect; RectI deviceRect; };
    const Case cases[] = {
        {120, {284, 237}, {284, 237}, {3, 4, 5, 6}, {3, 4, 5, 6}},
        {240, {284, 237}, {568, 474}, {3, 4, 5, 6}, {6, 8, 10, 12}},
        {150, {284, 237}, {355, 296}, {1, 1, 1, 1}, {1, 1, 2, 2}},   // 1.25 .. 2.5
        {150, {1, 3}, {1, 4}, {-1, 0, 1, 1}, {-2, 0, 2, 2}},       // 3.75 rounds up
        {180, {1, 1}, {2, 2}, {0, 0, 0, 5}, {}},                    // 1.5 rounds away; empty stays empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.per120);
        const DeviceScale scale{c.per120};
        EXPECT_EQ(scale.toDevice(c.size), c.device);
        EXPECT_EQ(scale.toDevice(c.rect), c.deviceRect);
    }
    EXPECT_TRUE(DeviceScale::integer(2).isInteger());
    EXPECT_FALSE(DeviceScale{150}.isInteger());
    EXPECT_DOUBLE_EQ(DeviceScale{150}.factor(), 1.25);
}

} // namespace
