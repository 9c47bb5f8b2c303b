/*
 * Checks a pair of overlapping circular regions, how they are rebuilt at an origin, painted,
 * hit-tested and released, against facts worked out separately: fixed boxes, a point table, the
 * circle equation and the painted pixels. The tests share a fixture that holds the two fields
 * while the library runs. A rebuild or a paint fills the fields for an origin, and point tests and
 * hit reports then read them. Some tests install an object observer to follow the order in which
 * regions are created and destroyed. The fixture empties the fields before the base class counts
 * leftovers and shuts the library down.
 */
#include "regions/Regions.h"

#include "support/CirclePoints.h"
#include "support/Printers.h"
#include "support/Scene.h"
#include "support/Started.h"

#include "graphics/Library.h"
#include "graphics/RegionSpans.h"
#include "graphics/Surface.h"
#include "graphics/TGPRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using graphics::LiveObjects;
using graphics::ObjectEvent;
using graphics::ObjectKind;
using graphics::RectI;
using regions::RegionField;

namespace {

using testsupport::Caption;
using testsupport::Colour;
using testsupport::kGreen;
using testsupport::kLightBlue;
using testsupport::kWhite;

// The form's two fields, in order, with the library running around them.
class Pair : public Started {
protected:
    // The release has to come before the base teardown, which expects a live count of zero and
    // then shuts the library down. The observer is cleared because the tests' observers capture
    // their locals by reference and must not stay installed for the next test.
    void TearDown() override {
        regions::release(FGPResion1, FGPResion2);
        graphics::setObjectObserver({});
        Started::TearDown();
    }

    // Both start empty. As members they are destroyed only after TearDown, when the library is
    // already shut down, so they cannot be left to their destructors.
    RegionField FGPResion1;
    RegionField FGPResion2;
};

// Circle i's test, from the geometry alone, in double.
bool inCircle(int i, int left, int top, int x, int y) {
    // The disc's y already includes the top passed in, while its x is relative to the left edge;
    // that is why only x has the left added below.
    const testsupport::Disc d = testsupport::discOf(i == 0 ? regions::kCircle1 : regions::kCircle2, top);
    // A pixel is judged by its centre, hence the 0.5. With origin 0, 0, circle 1 has its centre at
    // 115, 95 and radius 75: pixel 40, 95 gives 74.5² + 0.5² = 5550.5, under 5625 and inside,
    // while pixel 39 gives 5700.5 and is outside. A centre exactly on the circle counts as
    // outside.
    const double dx = x + 0.5 - (left + d.x), dy = y + 0.5 - d.y;
    return dx * dx + dy * dy < d.radius * d.radius;
}

} // namespace

TEST_F(Pair, PointTableAtSeveralOrigins) {
    const graphics::PointI origins[] = {{0, 30}, {0, 0}, {0, -60}, {17, 400}, {-300, -5}, {1000, 1000}};
    for (auto o : origins) {
        SCOPED_TRACE(::testing::Message() << "origin " << o.x << ", " << o.y);
        regions::rebuild(FGPResion1, FGPResion2, o.x, o.y);
        // Both boxes are 150 square on the same rows, 50 columns apart, so they overlap. At origin
        // 17, 400 the first is 57, 420 and the second 107, 420.
        EXPECT_EQ(FGPResion1->spans().bounds(), (RectI{o.x + 40, o.y + 20, 150, 150}));
        EXPECT_EQ(FGPResion2->spans().bounds(), (RectI{o.x + 90, o.y + 20, 150, 150}));
        // The table's points are relative to the origin, so the same report is expected at each
        // origin once the point is shifted.
        for (const testsupport::CirclePoint& p : testsupport::kCirclePoints) {
            SCOPED_TRACE(::testing::Message() << "point " << p.x << ", " << p.y);
            EXPECT_EQ(Caption(regions::hitReport(FGPResion1.get(), FGPResion2.get(), p.x + o.x, p.y + o.y)), Caption(p.report));
        }
    }
    // The pair still stands at the last origin, 1000, 1000, so this is the relative point 140, 95,
    // midway between the two centres. The report there is " Region1 Region2", twice eight
    // characters with the leading blanks.
    const std::u16string both = regions::hitReport(FGPResion1.get(), FGPResion2.get(), 1140, 1095);
    EXPECT_EQ(both.size(), 16u);
}

TEST_F(Pair, MovingTheOriginMovesBothCirclesPixelForPixel) {
    regions::rebuild(FGPResion1, FGPResion2, 0, 0);
    // One list of rows per circle, each row a copy of its spans, since the rebuilds below replace
    // the regions the spans come from. Row y is kept at index y - 20, because the circles' first
    // row at origin 0, 0 is 20.
    std::vector<std::vector<graphics::Span>> at0[2];
    for (int i = 0; i < 2; ++i) {
        const auto& spans = (i == 0 ? FGPResion1 : FGPResion2)->spans();
        for (int y = 20; y < 170; ++y) at0[i].emplace_back(spans.row(y).begin(), spans.row(y).end());
    }
    for (auto o : {graphics::PointI{0, 30}, {-41, -300}, {123, 7}}) {
        SCOPED_TRACE(::testing::Message() << "origin " << o.x << ", " << o.y);
        regions::rebuild(FGPResion1, FGPResion2, o.x, o.y);
        for (int i = 0; i < 2; ++i) {
            const auto& spans = (i == 0 ? FGPResion1 : FGPResion2)->spans();
            for (int y = 20; y < 170; ++y) {
                const auto row = spans.row(y + o.y);
                // Fatal on purpose: the loop below indexes the saved row by the new row's length.
                ASSERT_EQ(row.size(), at0[i][static_cast<std::size_t>(y - 20)].size());
                for (std::size_t k = 0; k < row.size(); ++k) {
                    // Only the columns need shifting here, as the row was already looked up at y +
                    // o.y. At origin 123, 7 a span starting at 40 must start at 163.
                    const graphics::Span moved{at0[i][static_cast<std::size_t>(y - 20)][k].x0 + o.x,
                                               at0[i][static_cast<std::size_t>(y - 20)][k].x1 + o.x};
                    ASSERT_EQ(row[k], moved) << "circle " << i + 1 << " row " << y;
                }
            }
        }
    }
}

TEST_F(Pair, AgreesWithTheCircleEquationOnRandomPoints) {
    // A fixed seed repeats the same points on each run with a given standard library; the trace
    // shows it on failure.
    constexpr std::uint32_t seed = 20261220;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // Relative to the origin the two boxes cover columns 40 to 239 and rows 20 to 169, so offsets
    // from -20 to 280 reach inside, across the rims and outside on each side.
    std::uniform_int_distribution<int> origin(-2000, 2000), offset(-20, 280);
    for (int round = 0; round < 50; ++round) {
        const int left = origin(rng), top = origin(rng);
        regions::rebuild(FGPResion1, FGPResion2, left, top);
        for (int i = 0; i < 4000; ++i) {
            const int x = left + offset(rng), y = top + offset(rng);
            ASSERT_EQ(regions::contains(FGPResion1.get(), x, y), inCircle(0, left, top, x, y))
                << "origin " << left << ", " << top << " point " << x << ", " << y;
            ASSERT_EQ(regions::contains(FGPResion2.get(), x, y), inCircle(1, left, top, x, y))
                << "origin " << left << ", " << top << " point " << x << ", " << y;
        }
    }
}

// Paint at an origin, then read back every pixel of the surface: its colour must be what
// the point tests on the pair say, region 2 painted over region 1.
TEST_F(Pair, PaintedPixelsAgreeWithThePointTestsEverywhere) {
    // In order: both circles whole, cut by the top edge, wholly above, cut by the left edge, cut
    // by the right and bottom edges, and wholly to the right. At 0, -190, for example, they cover
    // rows -170 to -21.
    const graphics::PointI origins[] = {{0, 30}, {0, -60}, {0, -190}, {-100, 30}, {150, 100}, {400, 0}};
    for (auto o : origins) {
        SCOPED_TRACE(::testing::Message() << "origin " << o.x << ", " << o.y);
        // Opaque black is none of the expected colours, so a pixel the paint fails to reach shows
        // up as a mismatch.
        graphics::Surface surface(284, 237, 0xFF000000);
        auto dc = graphics::DeviceContext::wholeSurface(surface);
        // The fields are not rebuilt here first: the paint itself must leave the pair for this
        // origin in them, and the point tests below read that pair.
        regions::paint(&dc, FGPResion1, FGPResion2, o.x, o.y);
        int blue = 0, green = 0;
        for (int y = 0; y < surface.height(); ++y) {
            for (int x = 0; x < surface.width(); ++x) {
                const bool in1 = regions::contains(FGPResion1.get(), x, y);
                const bool in2 = regions::contains(FGPResion2.get(), x, y);
                const graphics::ARGB expected = in2 ? kGreen : in1 ? kLightBlue : kWhite;
                ASSERT_EQ(Colour{surface.pixel(x, y)}, Colour{expected}) << x << ", " << y;
                blue += surface.pixel(x, y) == kLightBlue ? 1 : 0;
                green += surface.pixel(x, y) == kGreen ? 1 : 0;
            }
        }
        if (o == graphics::PointI{0, 30}) {
            // Both circles lie whole inside here: a crescent of blue and a whole green disc
            // of about pi * 75^2 pixels, so the comparison above was not vacuous.
            EXPECT_GT(blue, 5000);
            // The margin allows for rim pixels counted whole or not at all. The lens shared by the
            // circles is about 10313 pixels, which leaves about 7360 for the blue crescent.
            EXPECT_NEAR(green, 17671, 150);
        }
    }
}

// The tests' description of the scene is what the program paints, and its check names the
// first pixel that differs and what the scene has there: a failure used to say only "false".
TEST_F(Pair, TheScenesCheckNamesThePixelThatDiffers) {
    graphics::Surface surface(284, 237, 0xFF000000);
    auto dc = graphics::DeviceContext::wholeSurface(surface);
    regions::paint(&dc, FGPResion1, FGPResion2, 0, testsupport::kStripHeight);
    const graphics::RectI all = surface.bounds();
    EXPECT_EQ(testsupport::sceneMismatch(surface, all, testsupport::kStripHeight), std::nullopt);
    EXPECT_NE(testsupport::sceneMismatch(surface, all, testsupport::kStripHeight + 2), std::nullopt)
        << "the scene two rows lower is another";
    struct Case {
        graphics::PointI at;
        graphics::ARGB colour;
        const char* says;
    };
    // A scene colour in the wrong place, a blue that is off by one in its last digit, and a
    // foreign colour on a rim, where the message names no single expected colour.
    const Case cases[] = {
        {{165, 125}, kWhite, "pixel (165, 125) is 0xFFFFFFFF, the scene has 0xFF008000 there"},
        {{60, 125}, 0xFFADD8E7, "pixel (60, 125) is 0xFFADD8E7, the scene has 0xFFADD8E6 there"},
        {{115, 50}, 0xFF000000, "pixel (115, 50) is 0xFF000000 on a circle's rim, none of the scene's colours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // A fresh copy for each case keeps one changed pixel from hiding the next, since the check
        // reports the first difference.
        graphics::Surface changed = surface;
        changed.setPixel(c.at.x, c.at.y, c.colour);
        EXPECT_EQ(testsupport::sceneMismatch(changed, all, testsupport::kStripHeight), c.says);
    }
}

// At a device scale the same circles are drawn with more pixels: every device pixel of the
// client area shows what the device point test says, with no blended pixel, and the report
// made at a device pixel names exactly the colours that pixel shows. At scale 1 the paint
// is the one of a context that names no scale.
TEST_F(Pair, PaintedAtADeviceScaleEveryDevicePixelAgreesWithTheReport) {
    struct Case {
        int per120;
        int greenPixels;   // about pi * (75 s)^2
    };
    // Scales are given in 120ths: 150 is 1.25, so the radius is 93.75 and the area pi * 8789 =
    // 27612.
    const Case cases[] = {{120, 17671}, {150, 27612}, {240, 70686}, {360, 159043}};
    graphics::Surface plain(284, 237, 0xFF000000);
    auto plainDc = graphics::DeviceContext::wholeSurface(plain);
    regions::paint(&plainDc, FGPResion1, FGPResion2, 0, 30);
    for (const Case& c : cases) {
        const graphics::DeviceScale scale{c.per120};
        SCOPED_TRACE(::testing::Message() << "scale " << scale.factor());
        const graphics::SizeI size = scale.toDevice(graphics::SizeI{284, 237});
        graphics::Surface surface(size.width, size.height, 0xFF000000);
        auto dc = graphics::DeviceContext::wholeSurface(surface, scale);
        regions::paint(&dc, FGPResion1, FGPResion2, 0, 30);
        // The paint replaces the previous pair with one made for its context's scale; the device
        // point tests below depend on that.
        ASSERT_EQ(FGPResion1->Scale(), scale);
        const double s = scale.factor();
        int green = 0;
        for (int y = 0; y < surface.height(); ++y) {
            for (int x = 0; x < surface.width(); ++x) {
                const graphics::ARGB p = surface.pixel(x, y);
                ASSERT_TRUE(p == kWhite || p == kLightBlue || p == kGreen) << std::hex << p << " at " << std::dec << x << ", " << y;
                // The report at this device pixel, with the logical point the handler gets.
                const int lx = static_cast<int>(std::floor((x + 0.5) / s)), ly = static_cast<int>(std::floor((y + 0.5) / s));
                // Above scale 1 several device pixels share a logical point: at scale 2, device
                // columns 80 and 81 both give 40. The device point passed last is what can tell
                // them apart at a rim.
                const std::u16string report = regions::hitReport(FGPResion1.get(), FGPResion2.get(), lx, ly, {x, y});
                ASSERT_EQ(report.empty(), p == kWhite) << x << ", " << y;
                // In the lens the report names both regions and the pixel is green, so the ending
                // decides. With white and green settled, a blue pixel is left with a report that
                // names Region1 alone.
                ASSERT_EQ(report.ends_with(u"Region2"), p == kGreen) << x << ", " << y;
                // The device rasters are the circles' own rule at device pixel centres.
                const testsupport::Disc d = testsupport::discOf(regions::kCircle2, 30);
                // The disc is in logical units with the top of 30 included, so centre and radius
                // are both scaled: at scale 2, centre 330, 250 and radius 150.
                const double dx = x + 0.5 - d.x * s, dy = y + 0.5 - d.y * s;
                ASSERT_EQ(p == kGreen, dx * dx + dy * dy < d.radius * s * d.radius * s) << x << ", " << y;
                green += p == kGreen ? 1 : 0;
            }
        }
        // Half a percent, in whole pixels: 88 at scale 1, 353 at scale 2.
        EXPECT_NEAR(green, c.greenPixels, c.greenPixels / 200);
        if (c.per120 == 120) {
            // Sizes must match first, because the comparison below takes no end for the second
            // range.
            ASSERT_EQ(surface.size(), plain.size());
            EXPECT_TRUE(std::equal(surface.pixels().begin(), surface.pixels().end(), plain.pixels().begin()));
        }
    }
}

TEST_F(Pair, NeverMoreThanTwoLiveRegionsAndTheOldPairGoesFirst) {
    struct Seen {
        ObjectKind kind;
        ObjectEvent event;
        LiveObjects live;
    };
    std::vector<Seen> seen;
    // The counts arrive by reference and are copied, so each entry keeps the state at its own
    // event.
    graphics::setObjectObserver([&](ObjectKind k, ObjectEvent e, const LiveObjects& live) { seen.push_back({k, e, live}); });

    regions::rebuild(FGPResion1, FGPResion2, 0, 30);
    EXPECT_EQ(graphics::liveObjects(), (LiveObjects{0, 0, 2, 0}));
    // Drops the events of the first rebuild, so that the tallies below cover the paint alone.
    seen.clear();
    graphics::Surface surface(284, 237);
    auto dc = graphics::DeviceContext::wholeSurface(surface);
    regions::paint(&dc, FGPResion1, FGPResion2, 0, 30);
    EXPECT_EQ(graphics::liveObjects(), (LiveObjects{0, 0, 2, 0}));

    // Whatever the order of the paint's own steps: the old pair is gone before the first new
    // region exists, the new pair outlives the paint, and no more than two are ever alive.
    int releasedBeforeFirstNew = 0, created = 0, releasedAfterFirstNew = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(seen[i].live.regions, 2);
        if (seen[i].kind != ObjectKind::Region) continue;
        if (seen[i].event == ObjectEvent::Created) {
            if (++created == 1) {
                // The count passed with a creation already includes the new object, hence 1 and
                // not 0.
                EXPECT_EQ(seen[i].live.regions, 1) << "the first new region is the only one alive";
            }
        } else {
            // Picks the counter by whether a new region has been seen yet, then increments it.
            ++(created == 0 ? releasedBeforeFirstNew : releasedAfterFirstNew);
        }
    }
    EXPECT_EQ(releasedBeforeFirstNew, 2);
    EXPECT_EQ(created, 2);
    EXPECT_EQ(releasedAfterFirstNew, 0);
    // The graphics, paths and brush of the paint lived inside it.
    for (const ObjectKind kind : {ObjectKind::Graphics, ObjectKind::Path, ObjectKind::Brush}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // Proves that these kinds were reported at all; otherwise their zero counts after the
        // paint would say nothing.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.kind == kind; }));
    }

    // Released here while the event list is still in scope: TearDown releases before it drops the
    // observer, and with empty fields that release raises no event.
    regions::release(FGPResion1, FGPResion2);
    EXPECT_FALSE(FGPResion1);
    EXPECT_FALSE(FGPResion2);
    EXPECT_EQ(graphics::liveObjects(), LiveObjects{});
}

TEST_F(Pair, ReleasedFieldsAreEmptiedBeforeTheirRegionsGo) {
    regions::rebuild(FGPResion1, FGPResion2, 0, 30);
    std::vector<std::pair<bool, bool>> fieldsSetAtEachRelease;
    graphics::setObjectObserver([&](ObjectKind k, ObjectEvent e, const LiveObjects&) {
        if (k == ObjectKind::Region && e == ObjectEvent::Destroyed)
            fieldsSetAtEachRelease.emplace_back(FGPResion1 != nullptr, FGPResion2 != nullptr);
    });
    regions::release(FGPResion1, FGPResion2);
    // At the first destruction field 1 is already empty and field 2 still set; at the second both
    // are empty. Code that runs during a release therefore finds no pointer to the region being
    // destroyed.
    const std::vector<std::pair<bool, bool>> expected{{false, true}, {false, false}};
    EXPECT_EQ(fieldsSetAtEachRelease, expected);
}

TEST_F(Pair, EmptyFieldsAnswerFalseAndReleaseDoesNothing) {
    std::vector<ObjectKind> events;
    graphics::setObjectObserver([&](ObjectKind k, ObjectEvent, const LiveObjects&) { events.push_back(k); });
    regions::release(FGPResion1, FGPResion2);
    EXPECT_TRUE(events.empty());
    // With a pair at origin 0, 30 the first point would lie in both circles, so the false answers
    // come from the empty fields.
    for (auto [x, y] : {std::pair{100, 125}, {0, 0}, {INT_MIN, INT_MAX}}) {
        EXPECT_FALSE(regions::contains(FGPResion1.get(), x, y));
        EXPECT_FALSE(regions::contains(FGPResion2.get(), x, y));
        EXPECT_EQ(Caption(regions::hitReport(FGPResion1.get(), FGPResion2.get(), x, y)), Caption());
    }
}

TEST_F(Pair, BadInputIsSurvivedAndLeavesAnOrdinaryPair) {
    graphics::Surface surface(284, 237, 0xFF000000);
    graphics::Surface empty;
    auto whole = graphics::DeviceContext::wholeSurface(surface);
    auto none = graphics::DeviceContext::wholeSurface(empty);
    struct Case {
        const char* what;
        HDC dc;
        int left, top;
        bool circlesExist;  // whether the origin gives circles at all
    };
    // At the integer limits the regions exist but hold no spans. The last case must stay last and
    // paint the real surface: its circles cover rows -380 to -231, and the check after the loop
    // expects plain white.
    const Case cases[] = {
        {"null context", nullptr, 0, 30, true},
        {"zero-size surface", &none, 0, 30, true},
        {"origin at the top integer", &whole, INT_MAX, INT_MAX, false},
        {"origin at the bottom integer", &whole, INT_MIN, INT_MIN, false},
        {"origin far off, within range", &whole, -1000000, 1000000, true},
        {"circles wholly above the surface", &whole, 0, -400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        regions::paint(c.dc, FGPResion1, FGPResion2, c.left, c.top);
        EXPECT_EQ(graphics::liveObjects(), (LiveObjects{0, 0, 2, 0}));
        ASSERT_TRUE(FGPResion1 && FGPResion2);
        EXPECT_EQ(FGPResion1->spans().isEmpty(), !c.circlesExist);
        // Widened because INT_MAX + 115 does not fit an int. The sum is narrowed again only where
        // circles exist; for -1000000, 1000000 it gives circle 1's centre, -999885, 1000095.
        const long long cx = static_cast<long long>(c.left) + 115, cy = static_cast<long long>(c.top) + 95;
        if (c.circlesExist) {
            EXPECT_TRUE(regions::contains(FGPResion1.get(), static_cast<int>(cx), static_cast<int>(cy)));
        }
        for (int x : {INT_MIN, INT_MAX})
            for (int y : {INT_MIN, INT_MAX}) EXPECT_EQ(Caption(regions::hitReport(FGPResion1.get(), FGPResion2.get(), x, y)), Caption());
    }
    // The last paint reached the surface: cleared white, and no circle on it.
    for (graphics::ARGB p : surface.pixels()) ASSERT_EQ(Colour{p}, Colour{kWhite});
}
