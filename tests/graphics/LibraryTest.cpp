/*
 * Checks the library's start-up, shutdown and count of live objects. The tests share process-wide
 * state: whether the library is started, the live counts, the counts saved at the last shutdown
 * and the observer. They are therefore plain tests that start the library themselves, without the
 * fixture that other drawing tests use, and each one leaves it shut down again for the next. A
 * token from start-up is what shutdown needs to take effect, and an object's status is settled by
 * whether the library was started when it was made.
 */
#include "support/Started.h"

#include "graphics/Library.h"
#include "graphics/Surface.h"
#include "graphics/TGPGraphics.h"
#include "graphics/TGPGraphicsPath.h"
#include "graphics/TGPRegion.h"
#include "graphics/TGPSolidBrush.h"

#include <gtest/gtest.h>

#include <vector>

using graphics::LiveObjects;
using graphics::Status;

TEST(Library, StartupRefusesBadArgumentsAndShutdownIgnoresForeignTokens) {
    ASSERT_FALSE(graphics::isStarted());
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), Status::InvalidParameter);
    EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), Status::InvalidParameter);
    // Only the version differs from the default input, which is accepted below, so the refusal can
    // come from nothing else.
    GdiplusStartupInput version2;
    version2.GdiplusVersion = 2;
    EXPECT_EQ(GdiplusStartup(&token, &version2, nullptr), Status::InvalidParameter);
    EXPECT_FALSE(graphics::isStarted());

    GdiplusStartupOutput output;
    ASSERT_EQ(GdiplusStartup(&token, &input, &output), Status::Ok);
    EXPECT_TRUE(graphics::isStarted());
    // A token that no start-up gave out must leave the library running; only the real one, next,
    // ends it.
    GdiplusShutdown(token + 12345);
    EXPECT_TRUE(graphics::isStarted());
    GdiplusShutdown(token);
    EXPECT_FALSE(graphics::isStarted());
    GdiplusShutdown(token);  // a second time: already gone, ignored
    EXPECT_FALSE(graphics::isStarted());
}

TEST(Library, AGuardKeepsItStartedWhileAnyGuardLives) {
    {
        const graphics::LibraryGuard outer;
        ASSERT_EQ(outer.status(), Status::Ok);
        {
            // The library is already started here, so this guard's start-up nests inside the outer
            // one and must still report Ok.
            const graphics::LibraryGuard inner;
            EXPECT_EQ(inner.status(), Status::Ok);
        }
        EXPECT_TRUE(graphics::isStarted()) << "the inner guard's end shut down only its own start-up";
    }
    EXPECT_FALSE(graphics::isStarted());
}

TEST(Library, AccountCountsEachKindAndRecordsWhatOutlivedShutdown) {
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Status::Ok);
    graphics::Surface surface(4, 4);
    auto dc = graphics::DeviceContext::wholeSurface(surface);
    {
        TGPGraphics g(&dc);
        TGPGraphicsPath p1, p2;
        TGPRegion r1, r2, r3;
        TGPSolidBrush b(0xFF000000);
        // The counts stand in the order graphics, paths, regions, brushes: one, two, three and
        // one, as declared above.
        EXPECT_EQ(graphics::liveObjects(), (LiveObjects{1, 2, 3, 1}));
    }
    EXPECT_EQ(graphics::liveObjects(), LiveObjects{});
    // Held on the heap so that it can outlive the shutdown, which must record one region still
    // alive.
    auto leaked = std::make_unique<TGPRegion>();
    GdiplusShutdown(token);
    EXPECT_EQ(graphics::liveObjectsAtLastShutdown(), (LiveObjects{0, 0, 1, 0}));
    // Destroying an object after shutdown must still take it off the live count, or the leak would
    // show up in later tests.
    leaked.reset();
    EXPECT_EQ(graphics::liveObjects(), LiveObjects{});
}

TEST(Library, ObjectsMadeBeforeStartupAreInertAndDrawNothing) {
    ASSERT_FALSE(graphics::isStarted());
    graphics::Surface surface(8, 8, 0xFF123456);
    auto dc = graphics::DeviceContext::wholeSurface(surface);
    TGPGraphics g(&dc);
    TGPGraphicsPath path;
    TGPSolidBrush brush(0xFF000000);
    EXPECT_EQ(g.GetLastStatus(), Status::NotInitialized);
    EXPECT_EQ(path.GetLastStatus(), Status::NotInitialized);
    EXPECT_EQ(brush.GetLastStatus(), Status::NotInitialized);
    EXPECT_EQ(path.AddEllipse(0, 0, 8, 8), Status::NotInitialized);
    EXPECT_EQ(brush.SetColor(0xFFFFFFFF), Status::NotInitialized);
    // Made from an inert path, the region is inert too and contains no point.
    TGPRegion region(&path);
    EXPECT_EQ(region.GetLastStatus(), Status::NotInitialized);
    EXPECT_FALSE(region.IsVisible(4, 4));
    EXPECT_EQ(g.Clear(0xFFFFFFFF), Status::NotInitialized);
    EXPECT_EQ(g.FillRegion(&brush, &region), Status::NotInitialized);
    for (graphics::ARGB px : surface.pixels()) ASSERT_EQ(px, 0xFF123456u);

    // Starting the library later does not bring them to life.
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Status::Ok);
    EXPECT_EQ(path.AddEllipse(0, 0, 8, 8), Status::NotInitialized);
    // The graphics stays unusable but now answers WrongState, while the path still answers
    // NotInitialized.
    EXPECT_EQ(g.Clear(0xFFFFFFFF), Status::WrongState);
    GdiplusShutdown(token);
    for (graphics::ARGB px : surface.pixels()) ASSERT_EQ(px, 0xFF123456u);
}

TEST(Library, ObserverSeesEachCreationAndDestructionWithTheCountsThen) {
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Status::Ok);
    struct Seen {
        graphics::ObjectKind kind;
        graphics::ObjectEvent event;
        int regions;
    };
    // The observer holds this by reference, so it must be unset before the vector goes out of
    // scope.
    std::vector<Seen> seen;
    graphics::setObjectObserver([&](graphics::ObjectKind k, graphics::ObjectEvent e, const LiveObjects& live) {
        seen.push_back({k, e, live.regions});
    });
    { TGPRegion r; }
    // An empty observer ends the reports: the next region is made and destroyed unrecorded, which
    // keeps the size at two.
    graphics::setObjectObserver({});
    { TGPRegion unseen; }
    GdiplusShutdown(token);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, graphics::ObjectKind::Region);
    EXPECT_EQ(seen[0].event, graphics::ObjectEvent::Created);
    EXPECT_EQ(seen[0].regions, 1);
    EXPECT_EQ(seen[1].event, graphics::ObjectEvent::Destroyed);
    EXPECT_EQ(seen[1].regions, 0);
}
