#include "graphics/Blend.h"
#include "graphics/Pixels.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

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

// A block larger than a core's cache is set by other stores than a small one, chosen by its
// size, each row's length and whether the colour is four equal bytes: each must set every
// pixel of the block and none beside it, from unaligned starts, at odd lengths and at rows
// about the length where the stores change.
TEST(Pixels, LargeFillsSetEveryPixelOfTheBlockAndNoneBesideIt) {
    constexpr ARGB kBefore = 0xFF102030u;
    struct Case {
        const char* name;
        RectI area;
    };
    const Case cases[] = {
        {"the whole surface, one run of odd length", {0, 0, 1601, 1001}},
        {"rows of 6 KiB from an unaligned start", {1, 3, 1536, 997}},
        {"rows a pixel shorter", {64, 0, 1535, 1001}},
        {"rows a pixel longer, to the right edge", {64, 0, 1537, 1000}},
        {"a narrow column", {3, 0, 5, 1001}},
        {"a small block", {10, 10, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface s(1601, 1001, kBefore);
        for (const ARGB color : {0xFF80C0E0u, 0xFFFFFFFFu, 0x00000000u, 0x7F7F7F7Fu, 0xFFFFFFFEu}) {
            SCOPED_TRACE(::testing::Message() << std::hex << color);
            graphics::fillRect(s, c.area, color);
            for (int y = 0; y < s.height(); ++y) {
                const ARGB* row = s.row(y);
                for (int x = 0; x < s.width(); ++x)
                    if (row[x] != (c.area.contains({x, y}) ? color : kBefore))
                        FAIL() << "pixel " << x << "," << y << " is " << std::hex << row[x];
            }
        }
    }
}

// A block copied in, from rows of their own or from one row for all (stride 0), by short
// copies of a few stores (every length from 1 to past the widest) and by long ones: each
// pixel of the part inside the surface from the source pixel at the same place in the block.
TEST(Pixels, CopiedBlocksSetEachPixelFromItsPlaceInTheSource) {
    constexpr ARGB kBefore = 0xFF102030u;
    std::vector<ARGB> source(100 * 8);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | static_cast<ARGB>(i);
    for (const std::size_t stride : {std::size_t{0}, std::size_t{100}}) {
        for (int width = 1; width <= 90; width += width < 20 ? 1 : 35) {
            for (const graphics::PointI at : {graphics::PointI{3, 2}, {-2, -1}, {120 - width + 3, 9}}) {
                SCOPED_TRACE(::testing::Message() << "stride " << stride << ", " << width << " wide at " << at.x << "," << at.y);
                Surface s(120, 12, kBefore);
                const RectI area{at.x, at.y, width, 5};
                graphics::copyPixels(s, area, source.data(), stride);
                for (int y = 0; y < s.height(); ++y)
                    for (int x = 0; x < s.width(); ++x) {
                        const ARGB expected = area.contains({x, y})
                            ? source[static_cast<std::size_t>(y - at.y) * stride + static_cast<std::size_t>(x - at.x)]
                            : kBefore;
                        ASSERT_EQ(s.pixel(x, y), expected) << x << "," << y;
                    }
            }
        }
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

// A peer's scale is held to 1/2..8 as it comes in; the products of a scale and a size saturate
// (a factor of 17,895,698 times 120 used to overflow int).
TEST(DeviceScale, ScalesFromPeersAreBoundedAndNoProductOverflows) {
    using graphics::DeviceScale;
    struct Case { long long asked; int integer; int bounded; };
    const Case cases[] = {
        {0, 120, 60}, {1, 120, 60}, {8, 960, 60}, {9, 960, 60}, {-7, 120, 60}, {60, 960, 60}, {150, 960, 150},
        {960, 960, 960}, {961, 960, 960}, {17895698, 960, 960}, {INT_MAX, 960, 960}, {LLONG_MAX, 960, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(DeviceScale::integer(c.asked).per120, c.integer);
        EXPECT_EQ(DeviceScale::bounded(c.asked).per120, c.bounded);
    }
    const DeviceScale eight = DeviceScale::integer(8);
    EXPECT_EQ(eight.toDevice(INT_MAX), INT_MAX);
    EXPECT_EQ(eight.toDevice(INT_MIN), INT_MIN);
    EXPECT_EQ(eight.toDevice(RectI{INT_MAX - 1, 0, 1, 1}), (RectI{INT_MAX, 0, 0, 8})) << "beyond int: empty";
    EXPECT_EQ(eight.toDevice(RectI{INT_MIN, 0, 1, 1}), (RectI{INT_MIN, 0, 0, 8}));
    EXPECT_EQ(DeviceScale{INT_MAX}.toDevice(graphics::SizeI{INT_MAX, 1}), (graphics::SizeI{INT_MAX, 17895697}));
    EXPECT_EQ(DeviceScale{1}.toLogical(RectI{0, 0, INT_MAX, 1}), (RectI{0, 0, INT_MAX, 120}));
}

// The one rule on a frame's size, at the edges of the scales and sizes a peer may name; the
// largest side that fits is the last one that does.
TEST(DeviceScale, AFrameFitsWhereEachDeviceSideIsAtMost16384) {
    using graphics::DeviceScale;
    using graphics::SizeI;
    struct Case { DeviceScale scale; int side; bool fits; };
    const Case cases[] = {
        {DeviceScale::integer(0), 16384, true},   {DeviceScale::integer(0), 16385, false},
        {DeviceScale::integer(1), 0, true},       {DeviceScale::integer(1), 1, true},
        {DeviceScale::integer(1), 16384, true},   {DeviceScale::integer(1), 16385, false},
        {DeviceScale::integer(1), INT_MAX, false},
        {DeviceScale::integer(8), 2048, true},    {DeviceScale::integer(8), 2049, false},
        {DeviceScale::integer(9), 2048, true},    {DeviceScale::integer(9), 2049, false},
        {DeviceScale::integer(INT_MAX), 1, true}, {DeviceScale::integer(INT_MAX), INT_MAX, false},
        {DeviceScale{60}, 32768, true},           {DeviceScale{60}, 32769, false},   // 16,384.5 rounds up
        {DeviceScale{150}, 13107, true},          {DeviceScale{150}, 13108, false},
        {DeviceScale{INT_MAX}, 0, true},          {DeviceScale{INT_MAX}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.scale.per120 << "/120, side " << c.side);
        EXPECT_EQ(graphics::fitsInFrame({c.side, 0}, c.scale), c.fits);
        EXPECT_EQ(graphics::fitsInFrame({0, c.side}, c.scale), c.fits);
        EXPECT_EQ(c.side <= graphics::largestFittingSide(c.scale), c.fits);
    }
    for (const int per120 : {60, 119, 120, 150, 960}) {
        const int most = graphics::largestFittingSide(DeviceScale{per120});
        EXPECT_TRUE(graphics::fitsInFrame({most, most}, DeviceScale{per120})) << per120;
        EXPECT_FALSE(graphics::fitsInFrame({most + 1, 1}, DeviceScale{per120})) << per120;
    }
}

// A size too large at its scale is drawn at the largest lower one at which it fits, whole ones
// unless fractional, never below the floor (1 unless told) or the wanted scale if that is less.
TEST(DeviceScale, ASizeTooLargeAtItsScaleIsDrawnAtTheLargestLowerOneThatFits) {
    using graphics::DeviceScale;
    using graphics::SizeI;
    struct Case {
        int wanted;    // 120ths
        SizeI size;
        bool fractional;
        int floor;     // 120ths
        int drawn;     // 120ths; 0: no scale fits
    };
    const Case cases[] = {
        {240, {284, 237}, false, 120, 240},
        {240, {8192, 100}, false, 120, 240},    // 16,384 device pixels: fits
        {240, {100, 8193}, false, 120, 120},
        {360, {6000, 10}, false, 120, 240},     // whole scales only through the buffer scale
        {360, {6000, 10}, true, 120, 327},      // 16,384 / 6,000 in 120ths, rounded down
        {240, {10000, 652}, true, 120, 196},
        {240, {16384, 10}, false, 120, 120},
        {240, {16385, 10}, false, 120, 0},
        {180, {16384, 1}, true, 120, 120},
        {60, {30000, 1}, true, 120, 60},        // below 1 where it is asked for
        {60, {40000, 1}, true, 120, 0},         // and never lower than that
        {120, {25000, 25000}, true, 60, 78},    // below 1 where the floor allows
        {120, {32768, 1}, true, 60, 60},
        {120, {32769, 1}, true, 60, 0},
        {120, {INT_MAX, INT_MAX}, true, 60, 0},
        {120, {1, 0}, true, 60, 120},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.wanted << " " << k.size.width << "x" << k.size.height << " "
                                          << k.fractional << " floor " << k.floor);
        const auto drawn = graphics::fittingScale(DeviceScale{k.wanted}, k.size, k.fractional, DeviceScale{k.floor});
        EXPECT_EQ(drawn.value_or(DeviceScale{0}), DeviceScale{k.drawn});
        if (drawn) {
            EXPECT_TRUE(graphics::fitsInFrame(k.size, *drawn));
        }
    }
}

} // namespace
