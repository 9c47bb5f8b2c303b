/*
 * Compares regions built from ellipse paths with a direct evaluation of the rule they rasterise: a
 * pixel belongs when its centre lies strictly inside the ellipse. Ellipses go into a path, a
 * region is built from the path, and the region's spans and point queries are then checked against
 * the equation, on random, hand-picked and extreme input. Where figures overlap, the expected
 * answer comes from counting the figures over a pixel and applying the fill mode. The fixture has
 * to have the library started, since objects made before that are inert.
 */
#include "support/Started.h"

#include "graphics/RegionSpans.h"
#include "graphics/TGPGraphicsPath.h"
#include "graphics/TGPRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <cstdint>
#include <random>
#include <vector>

using graphics::Status;

namespace {

using Region = Started;

// The rule, stated directly: the pixel's centre lies strictly inside the ellipse.
bool centreInside(float x, float y, float w, float h, int px, int py) {
    // The floats are widened before any arithmetic, so the centre and radii don't pick up float
    // rounding. For the ellipse (0, 0, 2, 2) and pixel (0, 0), dx and dy are both -0.5, and 0.25 +
    // 0.25 = 0.5 is inside. The comparison is strict, so a centre on the rim is outside. Width and
    // height must be positive.
    const double cx = double{x} + double{w} / 2, cy = double{y} + double{h} / 2;
    const double dx = (px + 0.5 - cx) / (double{w} / 2), dy = (py + 0.5 - cy) / (double{h} / 2);
    return dx * dx + dy * dy < 1.0;
}

// The path dies on return while the region lives on, so this helper relies on a region not needing
// its path afterwards.
std::unique_ptr<TGPRegion> ellipseRegion(float x, float y, float w, float h, TFillMode mode = FillModeAlternate) {
    TGPGraphicsPath path(mode);
    EXPECT_EQ(path.AddEllipse(x, y, w, h), Status::Ok);
    return std::make_unique<TGPRegion>(&path);
}

} // namespace

TEST_F(Region, MatchesTheDirectTestOfPixelCentresOnRandomEllipses) {
    // A fixed seed, also put in the failure trace, lets a failing round be repeated.
    constexpr std::uint32_t seed = 20261220;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-300.0f, 300.0f), size(0.05f, 400.0f);
    for (int round = 0; round < 200; ++round) {
        // Every fourth round is a circle. Those rounds are even, so they keep their unrounded
        // sizes.
        float x = pos(rng), y = pos(rng), w = size(rng), h = round % 4 == 0 ? w : size(rng);
        if (round % 2 == 1) {
            // On the half-pixel grid the rim often passes exactly through, or a hair from,
            // pixel centres.
            const auto half = [](float v) { return std::round(v * 2.0f) / 2.0f; };
            // A size below 0.25 would round to zero and give an empty ellipse, so 0.5 is the least
            // allowed: 0.2 doubles to 0.4, rounds to 0 and is raised to 0.5.
            x = half(x), y = half(y), w = std::max(0.5f, half(w)), h = std::max(0.5f, half(h));
        }
        const auto region = ellipseRegion(x, y, w, h);
        ASSERT_EQ(region->GetLastStatus(), Status::Ok);
        ASSERT_TRUE(region->spans().isValid());
        // Three pixels of margin also draw points just outside. The casts cut towards zero, so a
        // left edge of -3.7 becomes -3 and the range starts at -6, still beyond the edge.
        std::uniform_int_distribution<int> px(static_cast<int>(x) - 3, static_cast<int>(x + w) + 3);
        std::uniform_int_distribution<int> py(static_cast<int>(y) - 3, static_cast<int>(y + h) + 3);
        for (int i = 0; i < 2000; ++i) {
            const int qx = px(rng), qy = py(rng);
            ASSERT_EQ(region->IsVisible(qx, qy), centreInside(x, y, w, h, qx, qy))
                << "ellipse (" << x << ", " << y << ", " << w << ", " << h << ") point (" << qx << ", " << qy << ")";
        }
    }
}

// At a device scale the same rule holds at device pixel centres of the ellipse mapped to
// device pixels; at 120ths the mapping is exact for integer scales and 1.25.
TEST_F(Region, AtADeviceScaleMatchesTheRuleAtDevicePixelCentres) {
    constexpr std::uint32_t seed = 20261221;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-200.0f, 200.0f), size(0.3f, 200.0f);
    // The scales are 1, 1.25, 2, 3 and 4. The first must give the same answers as a region built
    // without a scale.
    for (const int per120 : {120, 150, 240, 360, 480}) {
        SCOPED_TRACE(::testing::Message() << "scale " << per120 << "/120");
        const double s = per120 / 120.0;
        for (int round = 0; round < 40; ++round) {
            // Every third round is a circle; unlike in the test above, some of these are odd
            // rounds, so circles on the half-pixel grid occur too.
            float x = pos(rng), y = pos(rng), w = size(rng), h = round % 3 == 0 ? w : size(rng);
            if (round % 2 == 1) {
                const auto half = [](float v) { return std::round(v * 2.0f) / 2.0f; };
                x = half(x), y = half(y), w = std::max(0.5f, half(w)), h = std::max(0.5f, half(h));
            }
            TGPGraphicsPath path;
            ASSERT_EQ(path.AddEllipse(x, y, w, h), Status::Ok);
            const TGPRegion region(&path, graphics::DeviceScale{per120});
            ASSERT_EQ(region.GetLastStatus(), Status::Ok);
            ASSERT_TRUE(region.spans().isValid());
            EXPECT_EQ(region.Scale(), graphics::DeviceScale{per120});
            // These scaled bounds only choose where to draw points; the expected answer is worked
            // out separately below.
            const double dx = double{x} * s, dy = double{y} * s;
            const double dw = double{w} * s, dh = double{h} * s;
            std::uniform_int_distribution<int> px(static_cast<int>(dx) - 3, static_cast<int>(dx + dw) + 3);
            std::uniform_int_distribution<int> py(static_cast<int>(dy) - 3, static_cast<int>(dy + dh) + 3);
            for (int i = 0; i < 1500; ++i) {
                const int qx = px(rng), qy = py(rng);
                // Multiplying before dividing keeps the product exact, since a float's 24 bits
                // times a number below 512 fit in a double. At these five scales the quotient is
                // exact as well: 3 at 150 gives 450 / 120 = 3.75. Rounding therefore enters only
                // in the equation itself.
                const double cx = (double{x} * per120 / 120.0) + (double{w} * per120 / 120.0) / 2;
                const double cy = (double{y} * per120 / 120.0) + (double{h} * per120 / 120.0) / 2;
                const double ex = (qx + 0.5 - cx) / ((double{w} * per120 / 120.0) / 2);
                const double ey = (qy + 0.5 - cy) / ((double{h} * per120 / 120.0) / 2);
                // A scaled region is asked about device pixels, not logical ones, so the point is
                // not scaled here.
                ASSERT_EQ(region.IsVisible(qx, qy), ex * ex + ey * ey < 1.0)
                    << "ellipse (" << x << ", " << y << ", " << w << ", " << h << ") device point (" << qx << ", " << qy << ")";
            }
        }
    }
}

TEST_F(Region, SmallEllipsesAndTheRimRule) {
    struct Case {
        const char* what;
        float x, y, w, h;
        std::vector<graphics::PointI> pixels;  // all of them
    };
    // In the last case the centre is (0, 0.625) and the radii are 2 and 0.375. Row 0 has its
    // centres at y = 0.5, so dy is -1/3. Pixel 1 gives 0.75² + 0.11 = 0.67 and is inside, while
    // pixel 2 already has dx = 1.25. The first sliver spans x from 0.6 to 0.9, between the centres
    // at 0.5 and 1.5.
    const Case cases[] = {
        {"unit square's inscribed circle holds its one centre", 0, 0, 1, 1, {{0, 0}}},
        {"2x2 circle holds the four centres at distance 0.707", 0, 0, 2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        // Centre (1.5, 0.5), radius 1: the four neighbours' centres lie exactly on the rim.
        {"centres exactly on the rim are outside", 0.5f, -0.5f, 2, 2, {{1, 0}}},
        {"a sliver between pixel centres holds none", 0.6f, 0, 0.3f, 5, {}},
        {"a thin ellipse between two rows of centres", -10, 0.6f, 20, 0.8f, {}},
        {"a thin ellipse across one row's centres", -2, 0.25f, 4, 0.75f, {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto region = ellipseRegion(c.x, c.y, c.w, c.h);
        ASSERT_TRUE(region->spans().isValid());
        // The count over a grid wider than any of these ellipses, together with finding each
        // listed pixel, proves that no other pixel is held.
        int count = 0;
        for (int y = -12; y < 12; ++y)
            for (int x = -12; x < 12; ++x) count += region->IsVisible(x, y) ? 1 : 0;
        EXPECT_EQ(count, static_cast<int>(c.pixels.size()));
        for (auto p : c.pixels) EXPECT_TRUE(region->IsVisible(p.x, p.y)) << p.x << ", " << p.y;
    }
}

// Regression: the span ends were once taken from cx +- rx * sqrt(1 - dy^2) alone, which
// on these rows leaves out a pixel at each end whose centre the equation puts inside.
TEST_F(Region, RowsWhoseRimPassesAHairFromPixelCentresFollowTheEquation) {
    struct Case {
        float x, y, w, h;
        int row;
    };
    // In exact arithmetic the end centres of these rows lie on the rim. In the first, the centre
    // is (-67.5, -19), the radius 20.5, and row -24 is 4.5 away: 20² + 4.5² = 420.25 = 20.5². The
    // others have the same proportions. The answer thus hangs on how the doubles round, and the
    // region must round as the equation does; a rearranged formula can differ here.
    const Case cases[] = {{-88, -39.5f, 41, 41, -24}, {-37, 69, 41, 20.5f, 81}, {37.5f, -61.5f, 82, 82, -30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "ellipse (" << c.x << ", " << c.y << ", " << c.w << ", " << c.h << ")");
        const auto region = ellipseRegion(c.x, c.y, c.w, c.h);
        for (int x = static_cast<int>(c.x) - 2; x < static_cast<int>(c.x + c.w) + 2; ++x)
            ASSERT_EQ(region->IsVisible(x, c.row), centreInside(c.x, c.y, c.w, c.h, x, c.row)) << x;
    }
}

TEST_F(Region, FillModeDecidesTheOverlapOfTwoFigures) {
    for (TFillMode mode : {FillModeAlternate, FillModeWinding}) {
        SCOPED_TRACE(mode == FillModeAlternate ? "alternate" : "winding");
        TGPGraphicsPath path(mode);
        EXPECT_EQ(path.GetFillMode(), mode);
        path.AddEllipse(0, 0, 100, 60);
        path.AddEllipse(40, 10, 100, 60);
        // Puts a gap and a second stretch into the rows it shares with the large ellipses.
        path.AddEllipse(200, 0, 10, 10);  // apart from the others
        TGPRegion region(&path);
        ASSERT_TRUE(region.spans().isValid());
        for (int y = -2; y < 75; ++y) {
            for (int x = -2; x < 215; ++x) {
                // Winding counts overlaps as inside because the ellipses don't cancel each other
                // out; alternate keeps only pixels under an odd number of figures.
                const int n = (centreInside(0, 0, 100, 60, x, y) ? 1 : 0) + (centreInside(40, 10, 100, 60, x, y) ? 1 : 0) +
                              (centreInside(200, 0, 10, 10, x, y) ? 1 : 0);
                const bool expected = mode == FillModeAlternate ? n % 2 == 1 : n > 0;
                ASSERT_EQ(region.IsVisible(x, y), expected) << x << ", " << y;
            }
        }
        // Pixel (70, 35) lies in both large ellipses, so its count is two: even, hence outside for
        // alternate, but above zero for winding.
        EXPECT_TRUE(region.IsVisible(70, 35) == (mode == FillModeWinding));  // in the lens
    }
}

// Rows are scanned with only the figures that cover them, and rows that none covers are
// passed over: figures that start, overlap and end at staggered rows, far apart, must come
// out as the direct count of figures over each pixel centre says.
TEST_F(Region, FiguresFarApartAndStaggeredAgreeWithTheDirectCount) {
    struct Figure {
        float x, y, w, h;
    };
    std::vector<Figure> figures{{0, -1048576, 1, 1}, {0, 1048575, 1, 1}};   // 2^21 rows apart, near the limits
    // Forty unit circles with one-pixel gaps, so that row 0 breaks into forty separate stretches.
    for (float x = 2; x <= 80; x += 2) figures.push_back({x, 0, 1, 1});
    // Staggered: each starts inside the one before and ends below it; and one nested.
    for (float i = 0; i < 6; ++i) figures.push_back({10 * i, 5000 + 7 * i, 30, 20.5f});
    figures.push_back({5, 5004, 12, 6});
    figures.push_back({-3.5f, 1000000, 9, 9});
    for (TFillMode mode : {FillModeAlternate, FillModeWinding}) {
        SCOPED_TRACE(mode == FillModeAlternate ? "alternate" : "winding");
        TGPGraphicsPath path(mode);
        for (const Figure& f : figures) ASSERT_EQ(path.AddEllipse(f.x, f.y, f.w, f.h), Status::Ok);
        TGPRegion region(&path);
        ASSERT_EQ(region.GetLastStatus(), Status::Ok);
        ASSERT_TRUE(region.spans().isValid());
        // The left edge comes from the figure at -3.5: the centre of pixel -4 is exactly on its
        // rim and so outside, which leaves -3. The right edge is pixel 80, from the last unit
        // circle, and -3 + 84 = 81 is one past it.
        EXPECT_EQ(region.spans().bounds(), (graphics::RectI{-3, -1048576, 84, 2097152}));
        // Only the surroundings of each figure are compared, because the whole bounds hold about
        // 176 million pixels. The count still runs over every figure, so neighbours that reach in
        // are included.
        for (const Figure& around : figures) {
            for (int y = static_cast<int>(around.y) - 2; y < static_cast<int>(around.y + around.h) + 2; ++y) {
                for (int x = static_cast<int>(around.x) - 2; x < static_cast<int>(around.x + around.w) + 2; ++x) {
                    int n = 0;
                    for (const Figure& f : figures) n += centreInside(f.x, f.y, f.w, f.h, x, y) ? 1 : 0;
                    ASSERT_EQ(region.IsVisible(x, y), mode == FillModeAlternate ? n % 2 == 1 : n > 0) << x << ", " << y;
                }
            }
        }
        // No figure covers this row, whether it is counted from zero or from the top of the
        // bounds, where it would be y = 451424.
        EXPECT_TRUE(region.spans().row(1500000).empty());
    }
}

TEST_F(Region, IsIndependentOfItsPath) {
    auto path = std::make_unique<TGPGraphicsPath>();
    path->AddEllipse(0, 0, 10, 10);
    TGPRegion region(path.get());
    // The path is destroyed before the region is first read, so a region that kept a pointer to it
    // would fail here.
    path.reset();
    EXPECT_TRUE(region.IsVisible(5, 5));
    EXPECT_EQ(region.spans().bounds(), (graphics::RectI{0, 0, 10, 10}));
}

TEST_F(Region, BadAndDegenerateEllipsesAreRefusedOrEmptyAndThePathStaysUsable) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float fmax = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        float x, y, w, h;
        Status status;
    };
    // The limit applies to the far edge too: 1048570 + 7 is one past 1048576. A size of zero or
    // less is accepted as an empty figure even at a position that is refused with a positive size.
    // The smallest positive width is a real ellipse, but too thin to hold a pixel centre.
    const Case cases[] = {
        {"NaN x", nan, 0, 10, 10, Status::InvalidParameter},
        {"NaN height", 0, 0, 10, nan, Status::InvalidParameter},
        {"infinite y", 0, -inf, 10, 10, Status::InvalidParameter},
        {"infinite width", 0, 0, inf, 10, Status::InvalidParameter},
        {"largest float width", 0, 0, fmax, 10, Status::InvalidParameter},
        {"huge x", 1e30f, 0, 10, 10, Status::InvalidParameter},
        {"huge negative y", 0, -1e30f, 10, 10, Status::InvalidParameter},
        {"just past the coordinate limit", 1048570.0f, 0, 7, 10, Status::InvalidParameter},
        {"zero width", 0, 0, 0, 10, Status::Ok},
        {"zero height", 0, 0, 10, 0, Status::Ok},
        {"negative width", 0, 0, -10, 10, Status::Ok},
        {"negative both, far away", 1e30f, 1e30f, -1, -1, Status::Ok},
        {"smallest positive size", 0, 0, std::numeric_limits<float>::denorm_min(), 1, Status::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGPGraphicsPath path;
        EXPECT_EQ(path.AddEllipse(c.x, c.y, c.w, c.h), c.status);
        EXPECT_EQ(path.GetLastStatus(), c.status);
        {
            // A refused ellipse leaves the path without figures and doesn't spoil it, so the
            // region built from it is empty with status Ok.
            TGPRegion empty(&path);
            EXPECT_EQ(empty.GetLastStatus(), Status::Ok);
            EXPECT_TRUE(empty.spans().isEmpty());
            EXPECT_FALSE(empty.IsVisible(0, 0));
        }
        EXPECT_EQ(path.AddEllipse(0, 0, 10, 10), Status::Ok);
        TGPRegion region(&path);
        EXPECT_TRUE(region.IsVisible(5, 5));
        // The corner pixel's centre gives 0.9² + 0.9² = 1.62, well outside the circle.
        EXPECT_FALSE(region.IsVisible(0, 0));
    }
}

TEST_F(Region, NullPathGivesAnEmptyRegionAndInvalidParameter) {
    TGPRegion region(nullptr);
    EXPECT_EQ(region.GetLastStatus(), Status::InvalidParameter);
    EXPECT_TRUE(region.spans().isEmpty());
    EXPECT_FALSE(region.IsVisible(0, 0));
}

TEST_F(Region, PointsAtTheIntegerExtremesAreOutside) {
    const auto region = ellipseRegion(-1048576.0f, -1048576.0f, 2097152.0f, 2097152.0f);  // the largest allowed
    ASSERT_EQ(region->GetLastStatus(), Status::Ok);
    ASSERT_TRUE(region->spans().isValid());
    EXPECT_EQ(region->spans().bounds(), (graphics::RectI{-1048576, -1048576, 2097152, 2097152}));
    EXPECT_TRUE(region->IsVisible(0, 0));
    // The leftmost pixel is held only by the two rows next to the middle or others very near it;
    // the corner, tested next, is far outside.
    EXPECT_TRUE(region->IsVisible(-1048576, -1));
    EXPECT_FALSE(region->IsVisible(-1048576, -1048576));
    // Each pair is tried both ways round, so an extreme value reaches the column and the row in
    // turn. Adding to or subtracting from such a value would overflow an int.
    for (int x : {INT_MIN, INT_MIN + 1, -1, 0, INT_MAX - 1, INT_MAX}) {
        for (int y : {INT_MIN, INT_MAX}) {
            EXPECT_FALSE(region->IsVisible(x, y));
            EXPECT_FALSE(region->IsVisible(y, x));
        }
    }
    const TGPRegion empty;
    EXPECT_FALSE(empty.IsVisible(INT_MIN, INT_MAX));
}

TEST_F(Region, WorkIsBoundedForPathsOfManyHugeFigures) {
    TGPGraphicsPath path;
    // Each ellipse is within the limits and is accepted by the path, so the refusal has to come
    // from building the region. One such figure is allowed, as the test above shows; nine make
    // about 18.9 million rows to scan.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(path.AddEllipse(-1048576.0f, -1048576.0f, 2097152.0f, 2097152.0f), Status::Ok);
    TGPRegion region(&path);
    EXPECT_EQ(region.GetLastStatus(), Status::InvalidParameter);
    // A refused region must be empty, not left with the part scanned so far.
    EXPECT_TRUE(region.spans().isEmpty());
}
