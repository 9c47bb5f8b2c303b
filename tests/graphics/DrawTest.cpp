#include "support/Started.h"
#include "support/AllocationLimit.h"

#include "graphics/DeviceContext.h"
#include "graphics/Surface.h"
#include "graphics/TGPGraphics.h"
#include "graphics/TGPGraphicsPath.h"
#include "graphics/TGPRegion.h"
#include "graphics/TGPSolidBrush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

using graphics::ARGB;
using graphics::DeviceContext;
using graphics::PointI;
using graphics::RectI;
using graphics::Status;
using graphics::Surface;

namespace {

using Draw = Started;

constexpr ARGB kBefore = 0xFF102030;
constexpr ARGB kInk = 0xFFADD8E6;

std::unique_ptr<TGPRegion> ellipseRegion(float x, float y, float w, float h) {
    TGPGraphicsPath path;
    path.AddEllipse(x, y, w, h);
    return std::make_unique<TGPRegion>(&path);
}

} // namespace

// Fill, then read every pixel back: it carries the ink exactly when the region, seen
// through the context's origin and clip, contains it.
TEST_F(Draw, FillPaintsExactlyTheRegionsPixelsThroughOriginAndClip) {
    struct Case {
        const char* what;
        RectI ellipse;
        PointI origin;
        RectI clip;
    };
    const Case cases[] = {
        {"inside the surface", {10, 12, 60, 40}, {0, 0}, {0, 0, 90, 70}},
        {"through an origin", {10, 12, 60, 40}, {7, -5}, {0, 0, 90, 70}},
        {"partly off every edge", {-30, -20, 150, 110}, {0, 0}, {0, 0, 90, 70}},
        {"clipped to a strip", {-30, -20, 150, 110}, {3, 4}, {20, 15, 30, 25}},
        {"clip larger than the surface", {5, 5, 80, 60}, {0, 0}, {-100, -100, 500, 500}},
        {"wholly off the surface", {200, 5, 50, 50}, {0, 0}, {0, 0, 90, 70}},
        {"wholly off through the origin", {10, 10, 50, 50}, {-100, 0}, {0, 0, 90, 70}},
        {"empty clip", {10, 10, 50, 50}, {0, 0}, {30, 30, 0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface surface(90, 70, kBefore);
        DeviceContext dc{&surface, c.origin, c.clip};
        const auto region = ellipseRegion(static_cast<float>(c.ellipse.x), static_cast<float>(c.ellipse.y),
                                          static_cast<float>(c.ellipse.width), static_cast<float>(c.ellipse.height));
        TGPGraphics g(&dc);
        TGPSolidBrush brush(kInk);
        ASSERT_EQ(g.FillRegion(&brush, region.get()), Status::Ok);
        for (int y = 0; y < surface.height(); ++y) {
            for (int x = 0; x < surface.width(); ++x) {
                const bool inked = c.clip.contains({x, y}) && region->IsVisible(x - c.origin.x, y - c.origin.y);
                ASSERT_EQ(surface.pixel(x, y), inked ? kInk : kBefore) << x << ", " << y;
            }
        }
    }
}

// Big clears and fills are split into bands of rows done side by side; the pixels must be
// the same as done in one piece, in every band and at every band's edge.
TEST_F(Draw, BigSurfacesSplitIntoBandsPaintExactlyTheSame) {
    Surface surface(2000, 1500, kBefore);
    DeviceContext dc{&surface, {-7, 3}, {5, 2, 1990, 1497}};
    const auto region = ellipseRegion(-100.5f, 40.25f, 2100, 1400);
    TGPGraphics g(&dc);
    TGPSolidBrush brush(kInk);
    ASSERT_EQ(g.Clear(0xFFFFFFFF), Status::Ok);
    ASSERT_EQ(g.FillRegion(&brush, region.get()), Status::Ok);
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            const ARGB expected = !dc.clip.contains({x, y})           ? kBefore
                                  : region->IsVisible(x + 7, y - 3) ? kInk
                                                                    : 0xFFFFFFFF;
            ASSERT_EQ(surface.pixel(x, y), expected) << x << ", " << y;
        }
    }
    DeviceContext whole = DeviceContext::wholeSurface(surface);
    TGPGraphics all(&whole);
    ASSERT_EQ(all.Clear(0xFF00FF00), Status::Ok);
    for (ARGB px : surface.pixels()) ASSERT_EQ(px, 0xFF00FF00u);
}

TEST_F(Draw, ClearWritesEveryPixelOfTheClipAndNothingElse) {
    Surface surface(40, 30, kBefore);
    DeviceContext whole = DeviceContext::wholeSurface(surface);
    TGPGraphics all(&whole);
    ASSERT_EQ(all.Clear(0x80FFFFFF), Status::Ok);  // copied, not blended
    for (ARGB px : surface.pixels()) ASSERT_EQ(px, 0x80FFFFFFu);

    const RectI clip{-5, 10, 20, 100};
    DeviceContext part{&surface, {3, 3}, clip};  // the origin does not move a clear
    TGPGraphics some(&part);
    ASSERT_EQ(some.Clear(0xFF00FF00), Status::Ok);
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            ASSERT_EQ(surface.pixel(x, y), clip.contains({x, y}) ? 0xFF00FF00u : 0x80FFFFFFu) << x << ", " << y;
}

TEST_F(Draw, TranslucentFillsBlendSourceOverAndTransparentOnesChangeNothing) {
    struct Case {
        ARGB dst, src, expected;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 0x80000000, 0xFF7F7F7F},  // half black over white
        {0xFF0000FF, 0x40FF0000, 0xFF4000BF},  // quarter red over blue
        {0x00000000, 0x80336699, 0x80336699},  // over nothing: the source as it is
        {0x80FFFFFF, 0x80000000, 0xC0555555},  // both half: alpha 0.75, colour a third of white
        {0xFF123456, 0x00FFFFFF, 0xFF123456},  // fully transparent
        {0xFF123456, 0xFF654321, 0xFF654321},  // opaque: copied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.src << " over " << c.dst);
        Surface surface(4, 4, c.dst);
        DeviceContext dc = DeviceContext::wholeSurface(surface);
        TGPGraphics g(&dc);
        TGPSolidBrush brush(c.src);
        const auto region = ellipseRegion(0, 0, 4, 4);
        ASSERT_EQ(g.FillRegion(&brush, region.get()), Status::Ok);
        EXPECT_EQ(surface.pixel(1, 1), c.expected);
        EXPECT_EQ(surface.pixel(0, 0), c.dst);  // the corner's centre is outside the circle
    }
}

TEST_F(Draw, SetColorChangesLaterFills) {
    Surface surface(10, 10, kBefore);
    DeviceContext dc = DeviceContext::wholeSurface(surface);
    TGPGraphics g(&dc);
    TGPSolidBrush brush(kInk);
    const auto left = ellipseRegion(0, 0, 5, 10), right = ellipseRegion(5, 0, 5, 10);
    g.FillRegion(&brush, left.get());
    EXPECT_EQ(brush.SetColor(0xFF008000), Status::Ok);
    EXPECT_EQ(brush.GetColor(), 0xFF008000u);
    g.FillRegion(&brush, right.get());
    EXPECT_EQ(surface.pixel(2, 5), kInk);
    EXPECT_EQ(surface.pixel(7, 5), 0xFF008000u);
}

TEST_F(Draw, BadTargetsAndArgumentsDrawNothingAndSayWhy) {
    Surface surface(8, 8, kBefore);
    const auto region = ellipseRegion(0, 0, 8, 8);
    TGPSolidBrush brush(kInk);
    {
        TGPGraphics onNull(nullptr);
        EXPECT_EQ(onNull.GetLastStatus(), Status::WrongState);
        EXPECT_EQ(onNull.Clear(0xFFFFFFFF), Status::WrongState);
        EXPECT_EQ(onNull.FillRegion(&brush, region.get()), Status::WrongState);
    }
    {
        DeviceContext noSurface{nullptr, {0, 0}, {0, 0, 8, 8}};
        TGPGraphics g(&noSurface);
        EXPECT_EQ(g.Clear(0xFFFFFFFF), Status::WrongState);
    }
    {
        DeviceContext dc = DeviceContext::wholeSurface(surface);
        TGPGraphics g(&dc);
        EXPECT_EQ(g.FillRegion(nullptr, region.get()), Status::InvalidParameter);
        EXPECT_EQ(g.FillRegion(&brush, nullptr), Status::InvalidParameter);
        EXPECT_EQ(g.GetLastStatus(), Status::InvalidParameter);
        EXPECT_EQ(g.FillRegion(&brush, region.get()), Status::Ok);  // still usable
        EXPECT_EQ(surface.pixel(4, 4), kInk);
    }
    {
        // A region is a raster of one scale; filled on a finer graphics it would land at the
        // wrong size.
        Surface fine(16, 16, kBefore);
        DeviceContext dc = DeviceContext::wholeSurface(fine, graphics::DeviceScale::integer(2));
        TGPGraphics g(&dc);
        EXPECT_EQ(g.FillRegion(&brush, region.get()), Status::InvalidParameter);
        for (ARGB p : fine.pixels()) ASSERT_EQ(p, kBefore);
    }
    Surface empty(0, 0);
    Surface negative(-5, 7);
    EXPECT_TRUE(negative.isEmpty());
    for (Surface* s : {&empty, &negative}) {
        DeviceContext dc{s, {0, 0}, {0, 0, 100, 100}};  // a clip wider than the surface
        TGPGraphics g(&dc);
        EXPECT_EQ(g.Clear(0xFFFFFFFF), Status::Ok);
        EXPECT_EQ(g.FillRegion(&brush, region.get()), Status::Ok);
    }
}

TEST_F(Draw, OriginsAndClipsAtTheIntegerExtremesDoNotOverflow) {
    struct Case {
        PointI origin;
        RectI clip;
        bool reached;  // whether the clip reaches pixel (4, 4)
        bool inked;    // and the region, through the origin, covers it
    };
    const Case cases[] = {
        {{INT_MAX, INT_MAX}, {0, 0, 8, 8}, true, false},
        {{INT_MIN, INT_MIN}, {0, 0, 8, 8}, true, false},
        {{0, 0}, {INT_MAX - 2, INT_MAX - 2, INT_MAX, INT_MAX}, false, false},
        {{0, 0}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false, false},  // ends at -1
        {{0, 0}, {-5, -5, INT_MAX, INT_MAX}, true, true},
        {{-1000000, 0}, {-5, -5, INT_MAX, INT_MAX}, true, true},
        {{INT_MIN, 0}, {-5, -5, INT_MAX, INT_MAX}, true, false},
    };
    // The largest region there is, so that its spans reach far out.
    const auto region = ellipseRegion(-1048576.0f, -1048576.0f, 2097152.0f, 2097152.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "origin " << c.origin.x << ", " << c.origin.y << " clip " << c.clip.x);
        Surface surface(8, 8, kBefore);
        DeviceContext dc{&surface, c.origin, c.clip};
        TGPGraphics g(&dc);
        TGPSolidBrush brush(kInk);
        EXPECT_EQ(g.FillRegion(&brush, region.get()), Status::Ok);
        EXPECT_EQ(surface.pixel(4, 4), c.inked ? kInk : kBefore);
        EXPECT_EQ(g.Clear(0xFFFFFFFF), Status::Ok);
        EXPECT_EQ(surface.pixel(4, 4), c.reached ? 0xFFFFFFFFu : kBefore);
    }
}

// A failed allocation used to leave the new size set over the old, smaller pixels, so the
// next fill wrote past their end.
TEST(SurfaceResize, AFailedAllocationLeavesSizeAndPixelsAsTheyWere) {
    struct Case {
        int width, height;   // before
    };
    // From empty; growing within the kept capacity's reach; from a size that would be given back.
    const Case cases[] = {{0, 0}, {30, 20}, {2048, 1100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Surface surface(c.width, c.height, kBefore);
        {
            const testsupport::AllocationLimit limit(std::size_t{64} << 20);
            EXPECT_THROW(surface.resize(Surface::kMaxDimension, Surface::kMaxDimension, kInk), std::bad_alloc);
        }
        EXPECT_EQ(surface.size(), (graphics::SizeI{c.width, c.height}));
        ASSERT_EQ(surface.pixels().size(), static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
        EXPECT_TRUE(std::all_of(surface.pixels().begin(), surface.pixels().end(), [](ARGB p) { return p == kBefore; }));
        // And it is still usable: a size that can be had takes.
        surface.resize(50, 40, kInk);
        EXPECT_EQ(surface.size(), (graphics::SizeI{50, 40}));
        EXPECT_EQ(surface.pixel(49, 39), kInk);
    }
}

// A backend's buffer is drawn through a view: every write must land in that memory, and no
// copy or resize may free it or keep writing into it.
TEST_F(Draw, AViewDrawsIntoMemoryItDoesNotOwn) {
    std::vector<ARGB> buffer(8 * 6, kBefore);
    Surface view;
    view.view(buffer.data(), 8, 6);
    ASSERT_TRUE(view.isView());
    view.deferFill({0, 0, 8, 6}, kInk);
    {
        DeviceContext dc{&view, {0, 0}, {2, 1, 3, 2}};
        TGPGraphics g(&dc);
        ASSERT_EQ(g.Clear(0xFFFFFFFF), Status::Ok);
    }
    view.settle();
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(buffer[static_cast<std::size_t>(y * 8 + x)], RectI(2, 1, 3, 2).contains({x, y}) ? 0xFFFFFFFF : kInk)
                << x << ", " << y;

    Surface copy = view;  // owns a copy: a frame kept for later must not change with the buffer
    copy.setPixel(0, 0, 0xFF000001);
    EXPECT_FALSE(copy.isView());
    EXPECT_EQ(buffer[0], kInk);
    EXPECT_EQ(copy.pixel(2, 1), 0xFFFFFFFFu);
    Surface moved = std::move(view);
    moved.setPixel(1, 0, 0xFF000002);
    EXPECT_EQ(buffer[1], 0xFF000002u);
    EXPECT_TRUE(moved.isView());
    EXPECT_TRUE(view.isEmpty());
    {
        const testsupport::AllocationLimit limit(std::size_t{64} << 20);
        EXPECT_THROW(moved.resize(Surface::kMaxDimension, Surface::kMaxDimension), std::bad_alloc);
    }
    EXPECT_TRUE(moved.isView());
    EXPECT_EQ(moved.row(0), buffer.data());
    // Resized, it owns new pixels and leaves the buffer alone.
    moved.resize(4, 4, kBefore);
    EXPECT_FALSE(moved.isView());
    moved.setPixel(0, 0, 0xFF000003);
    EXPECT_EQ(buffer[0], kInk);
    view.view(nullptr, 8, 6);
    EXPECT_TRUE(view.isEmpty());
}

// A deferred fill must be seen by every way of reaching the pixels, and dropped only when a
// writer overwrites all of it: the form's background is deferred so that a handler's clear
// can drop it.
TEST(DeferredFill, IsWrittenAtTheFirstAccessByAnyReader) {
    using Read = ARGB (*)(Surface&);
    const struct {
        const char* what;
        Read read;
    } readers[] = {
        {"pixel", [](Surface& s) { return s.pixel(3, 2); }},
        {"const row", [](Surface& s) { return std::as_const(s).row(2)[3]; }},
        {"row", [](Surface& s) { return s.row(2)[3]; }},
        {"const pixels", [](Surface& s) { return std::as_const(s).pixels()[2 * 8 + 3]; }},
        {"pixels", [](Surface& s) { return s.pixels()[2 * 8 + 3]; }},
        {"a copy", [](Surface& s) { const Surface copy = s; return copy.pixel(3, 2); }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.what);
        Surface s(8, 6, kBefore);
        s.deferFill({2, 1, 4, 3}, kInk);
        EXPECT_EQ(r.read(s), kInk);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(s.pixel(x, y), RectI(2, 1, 4, 3).contains({x, y}) ? kInk : kBefore) << x << ", " << y;
    }
}

TEST_F(Draw, AClearDropsADeferredFillOnlyWhereItCoversItAll) {
    struct Case {
        const char* what;
        RectI deferred, clip;
    };
    const Case cases[] = {
        {"covered whole", {0, 0, 20, 10}, {0, 0, 20, 10}},
        {"covered, in a larger clear", {4, 2, 5, 5}, {0, 0, 20, 10}},
        {"met in part", {0, 0, 20, 10}, {5, 0, 15, 10}},
        {"not met", {0, 0, 5, 10}, {10, 0, 10, 10}},
        {"deferred beyond the surface", {-5, -5, 40, 40}, {0, 0, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface s(20, 10, kBefore);
        s.deferFill(c.deferred, kInk);
        DeviceContext dc{&s, {0, 0}, c.clip};
        TGPGraphics g(&dc);
        ASSERT_EQ(g.Clear(0xFFFFFFFF), Status::Ok);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                const ARGB expected = c.clip.contains({x, y}) ? 0xFFFFFFFF : c.deferred.contains({x, y}) ? kInk : kBefore;
                ASSERT_EQ(s.pixel(x, y), expected) << x << ", " << y;
            }
    }
    Surface s(20, 10, kBefore);
    s.deferFill({0, 0, 20, 10}, kInk);
    s.resize(20, 10, kBefore);  // new contents owe nothing
    EXPECT_EQ(s.pixel(0, 0), kBefore);
}
