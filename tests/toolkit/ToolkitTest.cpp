#include "support/Pixels.h"
#include "TestForm.h"
#include "support/AllocationLimit.h"
#include "support/OffscreenApp.h"

#include "backends/offscreen/OffscreenBackend.h"
#include "graphics/Png.h"
#include "toolkit/MessageBoxView.h"
#include "toolkit/TApplication.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <variant>
#include <string_view>
#include <vector>
#include <memory>
#include <new>
#include <string>

namespace {

using backends::OffscreenBackend;
using graphics::ARGB;
using graphics::PointI;
using graphics::RectI;
using graphics::SizeI;
using graphics::Surface;

constexpr ARGB kWhite = 0xFFFFFFFF;
const ARGB kFace = ColorToARGB(clBtnFace);

using testsupport::copyOf;
using testsupport::countIn;
using testsupport::samePixels;

// Pixels that are neither of the two backgrounds: the text's ink.
int inkIn(const Surface& s, RectI r) { return testsupport::inkIn(s, r, {kWhite, kFace}); }

// The canvas has two possible targets: the frame being painted between beginPaint and endPaint,
// and the one its frame source supplies at other times. The test moves through both and watches
// the surface, the clip and the reach, which is the area handed out for drawing beyond the form's
// own paint.
TEST(Canvas, HandsOutAClippedContextOnlyWhileItsFormPaintsItselfAndTheNextFrameOutsideAPaint) {
    toolkit::Frame next{Surface(50, 40), {}};
    toolkit::Frame painted{Surface(50, 40), {}};
    TCanvas canvas;
    EXPECT_EQ(canvas.Handle()->clip, RectI{}) << "no source: nowhere";
    canvas.setFrameSource([&]() -> toolkit::Frame* { return &next; });
    canvas.beginPaint(painted);
    canvas.beginOwnPaint({10, 10, 100, 5});
    EXPECT_EQ(canvas.Handle()->surface, &painted.pixels);
    // The clip asked for is cut at the frame's edge: from x = 10 on a surface 50 wide, 40 of the
    // 100 columns remain.
    EXPECT_EQ(canvas.Handle()->clip, (RectI{10, 10, 40, 5}));
    EXPECT_FALSE(canvas.hasReach());
    canvas.endOwnPaint();
    EXPECT_EQ(canvas.Handle()->surface, &painted.pixels) << "the controls paint on the frame being painted";
    canvas.endPaint();
    (void)canvas.takeReach();
    HDC dc = canvas.Handle();
    EXPECT_EQ(dc->surface, &next.pixels);
    EXPECT_EQ(dc->clip, next.pixels.bounds());
    // Handing out the context is enough to count its whole clip as reached, with nothing drawn.
    // Taking the reach also resets it, so the second call returns an empty rectangle.
    EXPECT_EQ(canvas.takeReach(), next.pixels.bounds());
    EXPECT_EQ(canvas.takeReach(), RectI{});
}

// Gives each test a form that is made but not yet shown, so a test can still change it, or make it
// again with other options, before the first paint.
class Loop : public ::testing::Test, protected testsupport::OffscreenApp {
protected:
    void SetUp() override { make({}); }

    // The default definition is static, so a text set by one test would otherwise reach the forms
    // of the tests after it.
    void TearDown() override { TTestForm::DefaultDefinition = kTestDefinition; }

    // May be called again within a test. The backend's record then starts empty, so counts of
    // frames and errors refer to the latest call, and the theme is chosen before the form exists.
    void make(const OffscreenBackend::Options& options, bool themed = false) {
        form = nullptr;
        restart(options);
        app->SetThemed(themed);
        app->CreateForm(form);
    }
    // Needs a frame to have been shown, since `back()` on an empty container is undefined.
    const OffscreenBackend::Frame& lastFrame() const { return backend->frames().back(); }

    TTestForm* form = nullptr;
};

TEST_F(Loop, FirstPaintFillsTheBackgroundThenPaintsTheControlsInOrder) {
    EXPECT_FALSE(form->Text->Font()->isLoaded()) << "fonts load when first drawn";
    show();
    EXPECT_EQ(form->paints, 1);
    ASSERT_EQ(backend->frames().size(), 1u);
    EXPECT_EQ(lastFrame().changed, form->ClientRect());
    const Surface& px = backend->client();
    // This pixel lies in the strip to the right of the label; the next one lies in the box, which
    // covers rows 20 to 99.
    EXPECT_EQ(px.pixel(150, 10), kFace);
    EXPECT_EQ(px.pixel(100, 60), kFace) << "the box's handler drew nothing";
    EXPECT_GT(inkIn(px, form->Text->BoundsRect()), 10);
    EXPECT_EQ(inkIn(px, {0, 0, 200, 100}), inkIn(px, form->Text->BoundsRect())) << "ink only inside the label";
    // The label's size follows its text; the form's own font was never needed.
    const auto& face = form->Text->Font()->face();
    EXPECT_EQ(form->Text->Width(), face.measure(u"Hi").width);
    EXPECT_EQ(form->Text->Height(), face.measure(u"Hi").height);
    EXPECT_FALSE(form->Font()->isLoaded());
}

// The rule that keeps the label readable: a paint handler that draws over the whole client
// area through the form's canvas has the controls above it painted again in the same repaint,
// even when the repaint did not reach them.
TEST_F(Loop, WhatAPaintHandlerDrawsBeyondItsBoundsIsPaintedOverByTheControlsAbove) {
    form->paintAction = [](TTestForm& f) { TTestForm::fill(f.Canvas()->Handle(), kWhite); };
    show();
    const RectI label = form->Text->BoundsRect();
    const Surface before = copyOf(backend->client(), label);
    ASSERT_GT(inkIn(before, before.bounds()), 10);

    backend->postExpose({100, 60, 10, 10});   // inside the box, far from the label
    step();
    EXPECT_EQ(form->paints, 2);
    EXPECT_EQ(lastFrame().changed, form->ClientRect()) << "all that the handler cleared is shown";
    EXPECT_TRUE(samePixels(copyOf(backend->client(), label), before)) << "the label was drawn again";
    EXPECT_EQ(backend->client().pixel(150, 10), kWhite);
}

// Outside any paint the form's canvas is the plain context of the whole client area; what is
// drawn through it is shown after the event.
TEST_F(Loop, DrawingOnTheFormsCanvasOutsideAPaintIsShown) {
    show();
    form->moveAction = [](TTestForm& f) {
        HDC dc = f.Canvas()->Handle();
        EXPECT_EQ(dc->clip, f.ClientRect());
        EXPECT_EQ(dc->origin, (PointI{0, 0}));
        TTestForm::fill(dc, kWhite);
    };
    backend->postMove({50, 50});
    step();
    EXPECT_EQ(form->paints, 1) << "nothing was invalidated";
    EXPECT_EQ(lastFrame().changed, form->ClientRect());
    // All 20,000 client pixels are white, those of the label too: drawing outside a paint is not
    // followed by painting the controls over it.
    EXPECT_EQ(countIn(backend->client(), form->ClientRect(), kWhite), 200 * 100);
}

// Drawing between paints used to write into the buffer shown last, which a compositor may be
// reading, and the next frame, drawn into another buffer, showed none of it.
TEST_F(Loop, DrawingOnTheFormsCanvasOutsideAPaintGoesIntoTheNextFrameOfABuffersRing) {
    for (const int buffers : {2, 3}) {
        SCOPED_TRACE(testing::Message() << buffers << " buffers");
        OffscreenBackend::Options options;
        options.buffers = buffers;
        make(options);
        show();
        int shade = 0;
        form->moveAction = [&](TTestForm& f) {
            // Each move fills with its own shade, a multiple of 40 in the blue byte. Three buffers
            // take six moves, and 6 * 40 = 240 still fits that byte.
            TTestForm::fill(f.Canvas()->Handle(), 0xFF000000u | static_cast<unsigned>(++shade * 40));
        };
        // Twice as many moves as buffers lets a ring that takes turns come round to each buffer
        // twice, so a fill that went into the wrong one would be seen.
        for (int i = 0; i < 2 * buffers; ++i) {
            backend->postMove({50, 50});
            step();
            EXPECT_EQ(countIn(backend->client(), form->ClientRect(), 0xFF000000u | static_cast<unsigned>(shade * 40)),
                      200 * 100) << "move " << i;
        }
        EXPECT_EQ(backend->writesWhileShown(), 0);
    }
}

TEST_F(Loop, ARepaintReachesOnlyTheControlsItMeetsWhenNothingIsDrawnBeyond) {
    show();
    const Surface first = backend->client();
    backend->postExpose({100, 60, 10, 10});
    step();
    EXPECT_EQ(form->paints, 2);
    EXPECT_EQ(lastFrame().changed, (RectI{100, 60, 10, 10}));
    backend->postExpose({150, 0, 20, 10});   // the strip, away from the label and the box
    step();
    // The count stays at 2 because the box begins at row 20 and this expose ends above it.
    EXPECT_EQ(form->paints, 2);
    EXPECT_EQ(lastFrame().changed, (RectI{150, 0, 20, 10}));
    // No paint action is installed, so both partial repaints must reproduce the first picture
    // exactly.
    EXPECT_TRUE(samePixels(backend->client(), first));
}

TEST_F(Loop, FramesDrawnInABackendsBuffersInTurnShowTheSamePixels) {
    // A backend that hands out several buffers in turn relies on the form drawing only what
    // changed into the one it is given, and all of it after a size change.
    const auto run = [&](int buffers) {
        OffscreenBackend::Options options;
        options.buffers = buffers;
        make(options);
        int shade = 0;
        form->paintAction = [&](TTestForm& f) { TTestForm::fill(f.Canvas()->Handle(), 0xFF000000u | static_cast<unsigned>(++shade * 40)); };
        show();
        std::vector<Surface> shown{backend->client()};
        const auto frame = [&] {
            step();
            shown.push_back(backend->client());
        };
        for (const std::u16string text : {u"Hello there", u"A", u""}) {
            form->Text->SetCaption(text);
            // An empty expose adds no area of its own; the step it brings shows just what the
            // caption change invalidated.
            backend->postExpose({});
            frame();
        }
        backend->postExpose({40, 30, 20, 20});
        frame();
        backend->postResize({260, 140});
        frame();
        form->Text->SetCaption(u"Grown");
        backend->postExpose({});
        frame();
        backend->postResize({120, 60});
        frame();
        backend->postExpose({0, 0, 10, 10});
        frame();
        return shown;
    };
    // With a single buffer there is no other one to bring up to date, so this run sets the pixels
    // the others must match.
    const std::vector<Surface> expected = run(1);
    for (const int buffers : {2, 3}) {
        SCOPED_TRACE(testing::Message() << buffers << " buffers");
        const std::vector<Surface> shown = run(buffers);
        ASSERT_EQ(shown.size(), expected.size());
        for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(samePixels(shown[i], expected[i])) << "frame " << i;
    }
}

TEST_F(Loop, ThemedLabelsDrawNoBackgroundOfTheirOwn) {
    for (const bool themed : {false, true}) {
        SCOPED_TRACE(themed ? "themed" : "classic");
        make({}, themed);
        form->paintAction = [](TTestForm& f) { TTestForm::fill(f.Canvas()->Handle(), kWhite); };
        show();
        const RectI label = form->Text->BoundsRect();
        EXPECT_GT(inkIn(backend->client(), label), 10);
        // The handler has turned the whole client area white before the label is painted. A
        // classic label fills its bounds with the face colour, so no white is left there; a themed
        // one draws only its text, so no face colour may appear.
        EXPECT_EQ(countIn(backend->client(), label, themed ? kFace : kWhite), 0);
    }
}

TEST_F(Loop, ACaptionChangeRepaintsTheOldAndTheNewBoundsOnly) {
    show();
    const RectI before = form->Text->BoundsRect();
    const Surface shown = backend->client();
    RectI touched;
    for (const std::u16string text : {u"Hello there", u""}) {
        const RectI old = form->Text->BoundsRect();
        form->Text->SetCaption(text);
        const RectI now = form->Text->BoundsRect();
        EXPECT_EQ(now.width, form->Text->Font()->face().measure(text).width);
        backend->postExpose({});
        step();
        // Exactly the union of both bounds: the old ones have to be cleared of the longer text and
        // the new ones drawn.
        EXPECT_EQ(lastFrame().changed, old.united(now));
        touched = touched.united(lastFrame().changed);
    }
    EXPECT_EQ(form->paints, 1) << "the box lies elsewhere";
    EXPECT_EQ(inkIn(backend->client(), before), 0) << "an empty caption shows nothing";
    int changedOutside = 0;
    // Compares everything outside the reported areas with the first picture, which would reveal
    // drawing that went beyond what was reported as changed.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (!touched.contains({x, y}) && backend->client().pixel(x, y) != shown.pixel(x, y)) ++changedOutside;
    EXPECT_EQ(changedOutside, 0);
}

// A backend with no frame to give now (every buffer held) is asked again once it says one is
// ready: what became invalid meanwhile, a caption change and a resize, is kept and then
// painted in one frame, never dropped.
TEST_F(Loop, WhileTheBackendHasNoFrameTheFormKeepsWhatIsInvalidAndPaintsItOnceOneIsReady) {
    show();
    const std::size_t shown = backend->frames().size();
    backend->holdBuffers();
    form->Text->SetCaption(u"Hello there");
    backend->postExpose({});
    backend->postResize({220, 110});
    step();
    step();
    EXPECT_EQ(backend->frames().size(), shown) << "a frame was shown while none could be had";
    EXPECT_GT(backend->refusedFrames(), 0) << "the loop never asked";
    EXPECT_EQ(form->ClientRect(), (RectI{0, 0, 220, 110})) << "the size is taken while frames wait";

    backend->postRelease();
    step();
    ASSERT_EQ(backend->frames().size(), shown + 1) << "one frame for all that changed meanwhile";
    EXPECT_EQ(lastFrame().changed, form->ClientRect());
    EXPECT_EQ(lastFrame().pixels.size(), (SizeI{220, 110}));
    EXPECT_GT(inkIn(backend->client(), form->Text->BoundsRect()), 10) << "the caption set meanwhile";
}

TEST_F(Loop, PointerMovesGoToTheControlUnderThePointerInItsCoordinates) {
    show();
    struct Case {
        PointI at;
        bool delivered;
        PointI local;
    };
    // The box starts at row 20, so (50, 50) in the window is (50, 30) in the box. Its last pixel
    // is (199, 99), and row 100 is the first one outside the window.
    const Case cases[] = {
        {{50, 50}, true, {50, 30}},  {{0, 20}, true, {0, 0}},     {{199, 99}, true, {199, 79}},
        {{15, 8}, false, {}},         // over the label
        {{150, 5}, false, {}},        // the strip
        {{250, 50}, false, {}},       // outside the window
        {{50, 100}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        form->moves.clear();
        backend->postMove(c.at, toolkit::ssShift);
        step();
        ASSERT_EQ(form->moves.size(), c.delivered ? 1u : 0u);
        if (!c.delivered) continue;
        EXPECT_EQ(form->moves[0].sender, form->Box);
        EXPECT_EQ((PointI{form->moves[0].x, form->moves[0].y}), c.local);
        EXPECT_TRUE(form->moves[0].shift.contains(toolkit::ssShift));
    }
}

TEST_F(Loop, WhileAButtonIsHeldMovesStayWithTheControlItWentDownOnUnclamped) {
    show();
    backend->postButton({50, 50}, true);
    backend->postMove({-20, 300});
    backend->postMove({100, 5});
    backend->postButton({100, 5}, false);
    backend->postMove({100, 5});
    // One step for each of the five events posted above.
    for (int i = 0; i < 5; ++i) step();
    // The third move comes after the release and lies over the strip, so nobody gets it. The two
    // before it keep going to the box although they lie outside: row 300 becomes 300 - 20 = 280
    // and row 5 becomes -15.
    ASSERT_EQ(form->moves.size(), 2u);
    EXPECT_EQ((PointI{form->moves[0].x, form->moves[0].y}), (PointI{-20, 280}));
    EXPECT_EQ((PointI{form->moves[1].x, form->moves[1].y}), (PointI{100, -15}));

    // Pressed on the label or on the bare form, the box gets nothing until the button is released.
    for (const PointI down : {PointI{12, 5}, PointI{150, 5}}) {
        SCOPED_TRACE(testing::Message() << down.x << "," << down.y);
        form->moves.clear();
        backend->postButton(down, true);
        backend->postMove({50, 50});
        // A second button goes down before the first comes up, so the pointer stays bound to the
        // place of the first press until both are released. Of the three moves only the last, at
        // (70, 50), reaches the box, as (70, 30).
        backend->postButton({50, 50}, true, toolkit::MouseButton::Right);
        backend->postButton({50, 50}, false);
        backend->postMove({60, 50});   // the right button is still held
        backend->postButton({50, 50}, false, toolkit::MouseButton::Right);
        backend->postMove({70, 50});
        for (int i = 0; i < 7; ++i) step();
        ASSERT_EQ(form->moves.size(), 1u);
        EXPECT_EQ((PointI{form->moves[0].x, form->moves[0].y}), (PointI{70, 30}));
    }
}

TEST_F(Loop, AFailingHandlerIsShownAndTheLoopGoesOn) {
    form->throwOnMove = true;
    backend->postMove({50, 50});
    backend->postMove({60, 50});
    backend->postClose();
    // Posted after the close, so the loop must end without handling it: three moves are posted and
    // two are recorded.
    backend->postMove({70, 50});
    app->Run();
    EXPECT_TRUE(app->Terminated());
    EXPECT_EQ(form->moves.size(), 2u) << "the loop went on after the failure, and ended at the close";
    ASSERT_EQ(backend->errors().size(), 2u);
    EXPECT_EQ(backend->errors()[0].message, "the move handler failed");
    EXPECT_EQ(backend->errors()[0].title, "Test");

    // A failing paint handler: the rest of the paint still happens, then the box shows.
    make({});
    form->paintAction = [](TTestForm& f) {
        TTestForm::fill(f.Canvas()->Handle(), kWhite);
        throw std::runtime_error("the paint handler failed");
    };
    show();
    ASSERT_EQ(backend->errors().size(), 1u);
    EXPECT_EQ(backend->errors()[0].message, "the paint handler failed");
    // The exception must not cost the frame: it is presented once, with the label painted over the
    // white the handler left.
    EXPECT_EQ(backend->presentCount(), 1u);
    EXPECT_GT(inkIn(backend->client(), form->Text->BoundsRect()), 10);
}

TEST_F(Loop, ResizingRealignsTheBottomBoxAndRepaintsEverything) {
    show();
    struct Case {
        SizeI client;
        RectI box;
    };
    // Aligned to the bottom, the box keeps its height of 80 and takes the client's width, so its
    // top is the client height minus 80: 150 gives 70, 50 gives -30 and 0 gives -80.
    const Case cases[] = {
        {{200, 150}, {0, 70, 200, 80}},   // taller: the box moves down
        {{300, 100}, {0, 20, 300, 80}},   // wider: the box widens
        {{200, 50}, {0, -30, 200, 80}},   // lower than the box: its top goes negative
        {{0, 0}, {0, -80, 0, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.width << "x" << c.client.height);
        const int paints = form->paints;
        backend->postResize(c.client);
        step();
        EXPECT_EQ(form->Box->BoundsRect(), c.box);
        // An empty client area has no frame to compare, so only the alignment is checked for it.
        if (c.client.isEmpty()) continue;
        EXPECT_EQ(lastFrame().pixels.size(), c.client);
        EXPECT_EQ(form->paints, paints + 1);
        EXPECT_EQ(lastFrame().changed, form->ClientRect());
    }
}

// A frame that could not be had used to leave the form claiming the new size over the old
// pixels, and the next paint wrote past their end.
TEST_F(Loop, AFrameTooBigToHaveIsShownAsAFailureAndSmallerSizesStillPaint) {
    show();
    form->moveAction = [](TTestForm& f) {
        // The limit is 4,194,304 bytes, while 16384 x 100 pixels of four bytes need 6,553,600. The
        // object is local to the handler, so the expose that follows is painted without the limit.
        const testsupport::AllocationLimit limit(std::size_t{4} << 20);
        f.SetClientWidth(Surface::kMaxDimension);   // 6.5 MB of pixels at this height
    };
    backend->postMove({50, 50});
    backend->postExpose({0, 0, 200, 100});
    step();
    step();
    ASSERT_EQ(backend->errors().size(), 1u);
    EXPECT_EQ(backend->errors()[0].message, "not enough memory for a window of 16384 x 100") << "in words, with the size";
    // The form has to return to the size its pixels still have; the client rectangle and the frame
    // must agree before anything paints again.
    EXPECT_EQ(form->ClientRect(), (RectI{0, 0, 200, 100}));
    EXPECT_EQ(lastFrame().pixels.size(), (SizeI{200, 100}));
    EXPECT_EQ(lastFrame().changed, form->ClientRect()) << "the expose after the failure was painted";

    // Without this a later move would ask for the huge width again.
    form->moveAction = nullptr;
    const int paints = form->paints;
    backend->postResize({120, 60});
    step();
    EXPECT_EQ(lastFrame().pixels.size(), (SizeI{120, 60}));
    EXPECT_EQ(form->Box->BoundsRect(), (RectI{0, -20, 120, 80}));
    EXPECT_EQ(form->paints, paints + 1);
    EXPECT_EQ(lastFrame().changed, form->ClientRect());
    EXPECT_GT(inkIn(backend->client(), form->Text->BoundsRect().intersected(form->ClientRect())), 10);
    EXPECT_EQ(backend->errors().size(), 1u);
}

// A size no frame can have at the window's scale is refused as what it is, not as memory
// running out; the form keeps its size.
TEST_F(Loop, ASizeBeyondTheLargestFrameIsRefusedInWordsThatSayWhy) {
    struct Case { int per120; int width; const char* message; };   // message empty: it fits
    const Case cases[] = {
        {120, 16384, ""},
        {120, 16385, "a window of 16385 x 100 is larger than can be drawn (16384 device pixels a side)"},
        {240, 8193, "a window of 8193 x 100 is larger than can be drawn (16384 device pixels a side)"},
        {120, 40000, "a window of 32768 x 100 is larger than can be drawn (16384 device pixels a side)"},   // cut first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.per120 << " " << c.width);
        OffscreenBackend::Options o;
        o.scale = graphics::DeviceScale{c.per120};
        make(o);
        show();
        const int width = c.width;
        form->moveAction = [width](TTestForm& f) { f.SetClientWidth(width); };
        backend->postMove({50, 50});
        step();
        if (*c.message == '\0') {
            EXPECT_TRUE(backend->errors().empty());
            EXPECT_EQ(form->ClientRect().width, c.width);
            continue;
        }
        ASSERT_EQ(backend->errors().size(), 1u);
        EXPECT_EQ(backend->errors()[0].message, c.message);
        EXPECT_EQ(form->ClientRect(), (RectI{0, 0, 200, 100}));
    }
}

TEST_F(Loop, TheWindowIsOpenedAsTheFormAsks) {
    struct Case {
        SizeI screen;
        TPosition position;
        PointI expected;
    };
    // The window is the client area plus its borders: 200 + 5 + 5 = 210 wide and 100 + 30 + 5 =
    // 135 high. On the first screen that gives (855, 472), the half pixel dropped. On the 100 x 50
    // screen the sums are negative and the position is held at 0.
    const Case cases[] = {
        {{1920, 1080}, TPosition::poMainFormCenter, {(1920 - 210) / 2, (1080 - 135) / 2}},
        {{1921, 1081}, TPosition::poScreenCenter, {(1921 - 210) / 2, (1081 - 135) / 2}},
        {{100, 50}, TPosition::poMainFormCenter, {0, 0}},   // never off the top-left
        {{1920, 1080}, TPosition::poDesigned, {33, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.width);
        OffscreenBackend::Options o;
        o.screen = c.screen;
        o.frameLeft = o.frameRight = o.frameBottom = 5;
        o.frameTop = 30;
        make(o);
        form->SetPosition(c.position);
        // Left and Top are set in every case, so the centred ones also show that these values are
        // ignored there.
        form->SetLeft(33);
        form->SetTop(44);
        // With the system menu as the only icon, the window has neither a minimize nor a maximize
        // button, yet it stays resizable.
        form->SetBorderIcons(biSystemMenu);
        show();
        EXPECT_EQ(backend->position(), c.expected);
        const toolkit::WindowOptions& w = backend->windowOptions();
        EXPECT_EQ(w.title, "Test");
        EXPECT_EQ(w.clientSize, (SizeI{200, 100}));
        EXPECT_TRUE(w.resizable);
        EXPECT_FALSE(w.minimizeButton);
        EXPECT_FALSE(w.maximizeButton);
    }
}

TEST_F(Loop, DestroyingCallsOnDestroyOnceWhileTheWindowIsOpenThenClosesIt) {
    std::string text = kTestDefinition;
    // The only Color line belongs to the form itself, so the handler inserted ahead of it becomes
    // a property of the form and not of a control.
    text.insert(text.find("    Color"), "    OnDestroy = Gone\n");
    TTestForm::DefaultDefinition = text;
    // The form from SetUp was built from the old text, so a new one is needed for the handler to
    // be bound.
    make({});
    bool openAtDestroy = false;
    // Counted in a local because the form, with its own counter, no longer exists when the count
    // is read.
    int destroyed = 0;
    form->goneAction = [&] {
        openAtDestroy = backend->isOpen();
        ++destroyed;
    };
    backend->postClose();
    app->Run();
    EXPECT_EQ(destroyed, 0) << "the loop's end destroys nothing by itself";
    app->DestroyForms();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(openAtDestroy);
    EXPECT_FALSE(backend->isOpen());
    EXPECT_EQ(form, nullptr) << "the reference given to CreateForm is emptied";
    // A second call finds no form left and must not call the handler again.
    app->DestroyForms();
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Loop, ASnapshotWritesTheShownPixelsToAPngFile) {
    show();
    const std::string path = ::testing::TempDir() + "toolkit-snapshot.png";
    std::string error;
    ASSERT_TRUE(backend->snapshot(path, &error)) << error;
    const auto read = graphics::readPngFile(path, &error);
    // Removed before the result is asserted, so a failed read leaves no file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(read) << error;
    EXPECT_TRUE(samePixels(*read, backend->client()));
    // A path that cannot be written must give false and a message, not an exception.
    EXPECT_FALSE(backend->snapshot("/nonexistent-dir/x.png", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace

// What the application tells the accessibility publisher, in order, and what it can ask.
class RecordingAccessibility final : public toolkit::Accessibility {
public:
    explicit RecordingAccessibility(std::vector<std::string>& log) : log_(log) {}
    void formShown(toolkit::AccessibleHost& host) override {
        host_ = &host;
        log_.push_back("shown " + host.accessibleSnapshot().nodes.front().name);
    }
    void formClosing() override { log_.push_back("closing"); }
    void changed(const toolkit::AccessibleUpdate& update) override {
        if (const auto* text = std::get_if<toolkit::TextChange>(&update)) {
            log_.push_back("text " + text->id + ": " + toolkit::utf8(text->before) + " -> " + toolkit::utf8(text->after));
        } else if (const auto* description = std::get_if<toolkit::DescriptionChange>(&update)) {
            log_.push_back("description " + description->id + ": " + description->before + " -> " + description->after);
        } else if (const auto* added = std::get_if<toolkit::WindowAdded>(&update)) {
            log_.push_back("added " + added->id);
            if (onAdded) onAdded(*host_);
        } else if (std::holds_alternative<toolkit::StatesChanged>(update)) {
            const auto nodes = host_->accessibleSnapshot().nodes;
            log_.push_back(std::string("states") + ((nodes[0].states & toolkit::kAccessibleActive) ? " active" : "") +
                           ((nodes[1].states & toolkit::kAccessibleFocused) ? " focused" : ""));
        } else {
            log_.push_back("removed " + std::get<toolkit::WindowRemoved>(update).id);
        }
    }
    [[nodiscard]] bool wantsChanges() const override { return wants; }
    std::function<void(toolkit::AccessibleHost&)> onAdded;
    bool wants = true;

private:
    std::vector<std::string>& log_;
    toolkit::AccessibleHost* host_ = nullptr;
};

TEST_F(Loop, ThePublisherHearsOfTheFormItsTextChangesAndTheErrorBox) {
    std::vector<std::string> log;
    auto owned = std::make_unique<RecordingAccessibility>(log);
    RecordingAccessibility* recorder = owned.get();
    app->SetAccessibility(std::move(owned));
    // Before the window is shown nobody is told of changes.
    form->Text->SetCaption(u"Before");
    std::u16string next;
    form->moveAction = [&next](TTestForm& f) { f.Text->SetCaption(next); };
    show();
    // The window system's focus makes the frame active and puts the focus on the paint box;
    // a focus that is told again changes nothing.
    for (const bool focused : {true, true, false, true}) {
        backend->post(toolkit::FocusEvent{focused});
        step();
    }
    for (const char16_t* caption : {u"A", u"A", u"", u"B\u00e9\U0001F600"}) {
        next = caption;
        backend->postMove({50, 50});
        step();
    }
    // A publisher that nobody listens to is not told (nor is the change described for it).
    recorder->wants = false;
    next = u"Unheard";
    backend->postMove({50, 50});
    step();
    recorder->wants = true;
    // While the box is up it is a window of the application, and the frame is not active.
    toolkit::AccessibleSnapshot during;
    bool pressed = false, wrongAction = true;
    recorder->onAdded = [&](toolkit::AccessibleHost& host) {
        during = host.accessibleSnapshot();
        wrongAction = host.doAccessibleAction("ErrorBox.OK", 1) || host.doAccessibleAction("Text", 0);
        pressed = host.doAccessibleAction("ErrorBox.OK", 0);
    };
    form->throwOnMove = true;
    backend->postMove({50, 50});
    step();
    ASSERT_EQ(backend->errors().size(), 1u);
    app->DestroyForms();
    const std::vector<std::string> expected{
        "shown Test",
        "states active focused",
        "states",
        "states active focused",
        // The label's caption is the description of the control it labels, told first.
        "description Box: Before -> A",
        "text Text: Before -> A",   // the same text again is no change
        "description Box: A -> ",
        "text Text: A -> ",
        "description Box:  -> B\u00e9\U0001F600",
        "text Text:  -> B\u00e9\U0001F600",
        "added ErrorBox",
        "removed ErrorBox",
        "closing",
    };
    EXPECT_EQ(log, expected);

    EXPECT_TRUE(pressed);
    EXPECT_FALSE(wrongAction);
    const std::vector<std::string> windows{"Main", "ErrorBox"};
    EXPECT_EQ(during.windows, windows);
    ASSERT_EQ(during.nodes.size(), 6u);
    // The box takes the input: neither the frame nor its paint box has it.
    EXPECT_EQ(during.nodes[0].states & toolkit::kAccessibleActive, 0u);
    EXPECT_EQ(during.nodes[1].states & toolkit::kAccessibleFocused, 0u);
    const toolkit::AccessibleNode* box = during.find("ErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role, toolkit::AccessibleRole::Alert);
    EXPECT_EQ(box->name, "Test");
    const std::vector<std::string> boxChildren{"ErrorBox.Message", "ErrorBox.OK"};
    EXPECT_EQ(box->children, boxChildren);
    ASSERT_NE(during.find("ErrorBox.Message"), nullptr);
    EXPECT_EQ(during.find("ErrorBox.Message")->text, U"the move handler failed");
    const toolkit::AccessibleNode* ok = during.find("ErrorBox.OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->role, toolkit::AccessibleRole::PushButton);
    ASSERT_EQ(ok->actions.size(), 1u);
    EXPECT_EQ(ok->actions[0].name, "click");
    EXPECT_NE(ok->states & toolkit::kAccessibleFocused, 0u);
    EXPECT_EQ(during.find("ErrorBox.Message")->labelFor, "") << "the message labels nothing";
}

// The form describes itself: the frame, then its controls in painting order, each by name.
TEST_F(Loop, TheFormDescribesItsControlsByName) {
    show();
    form->Text->SetCaption(u"Caf\u00e9");
    constexpr toolkit::AccessibleStates shown =
        toolkit::kAccessibleVisible | toolkit::kAccessibleShowing | toolkit::kAccessibleEnabled;
    struct Case {
        std::string id;
        toolkit::AccessibleRole role;
        std::string name;
        std::optional<std::u32string> text;
        toolkit::AccessibleStates states;
    };
    // Not active until the window system says so.
    const Case cases[] = {
        {"Main", toolkit::AccessibleRole::Frame, "Test", std::nullopt, shown | toolkit::kAccessibleResizable},
        {"Box", toolkit::AccessibleRole::Canvas, "", std::nullopt, shown | toolkit::kAccessibleFocusable},
        {"Text", toolkit::AccessibleRole::Label, "Caf\u00e9", U"Caf\u00e9", shown},
    };
    auto nodes = form->accessibleNodes();
    ASSERT_EQ(nodes.size(), std::size(cases));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(nodes[i].id, cases[i].id);
        EXPECT_EQ(nodes[i].role, cases[i].role);
        EXPECT_EQ(nodes[i].name, cases[i].name);
        EXPECT_EQ(nodes[i].text, cases[i].text);
        EXPECT_EQ(nodes[i].states, cases[i].states);
        EXPECT_TRUE(nodes[i].actions.empty());
    }
    const std::vector<std::string> controls{"Box", "Text"};
    EXPECT_EQ(nodes[0].children, controls);
    EXPECT_EQ(nodes[0].bounds, form->ClientRect());
    EXPECT_EQ(nodes[1].bounds, form->Box->BoundsRect());
    EXPECT_EQ(nodes[2].bounds, form->Text->BoundsRect());

    // A hidden control is still there, neither visible nor showing; nameless and repeated
    // names fall back to the position, so that ids stay unique.
    form->Text->SetVisible(false);
    form->Text->SetName("Box");
    nodes = form->accessibleNodes();
    EXPECT_EQ(nodes[2].states, toolkit::kAccessibleEnabled);
    EXPECT_EQ(nodes[2].id, "Control1");
    form->Box->SetName("");
    EXPECT_EQ(form->accessibleNodes()[1].id, "Control0");
    EXPECT_EQ(form->accessibleNodes()[2].id, "Box");
}

// A label names the control it labels (its FocusControl); the active window's focus is on its
// first visible focusable control.
TEST_F(Loop, ALabelLabelsItsFocusControlAndTheActiveFormFocusesItsPaintBox) {
    show();
    auto nodes = form->accessibleNodes();
    EXPECT_EQ(nodes[1].labelledBy, "Text");
    EXPECT_EQ(nodes[1].description, "Hi");
    EXPECT_EQ(nodes[2].labelFor, "Box");
    EXPECT_EQ(nodes[1].states & toolkit::kAccessibleFocused, 0u) << "inactive";
    form->SetActive(true);
    nodes = form->accessibleNodes();
    EXPECT_NE(nodes[0].states & toolkit::kAccessibleActive, 0u);
    EXPECT_NE(nodes[1].states & toolkit::kAccessibleFocused, 0u);
    EXPECT_EQ(nodes[2].states & toolkit::kAccessibleFocused, 0u);
    form->Box->SetVisible(false);
    EXPECT_EQ(form->accessibleNodes()[1].states & toolkit::kAccessibleFocused, 0u) << "a hidden control has no focus";
    // A label of no control, or of itself, labels nothing.
    for (const char* name : {"Nobody", "Text", ""}) {
        SCOPED_TRACE(name);
        form->Text->SetFocusControl(name);
        nodes = form->accessibleNodes();
        EXPECT_EQ(nodes[1].labelledBy, "");
        EXPECT_EQ(nodes[1].description, "");
        EXPECT_EQ(nodes[2].labelFor, "");
        EXPECT_EQ(nodes[2].labelledBy, "");
    }
}

// A control with an action of its own needs nothing but its class: the form finds it by id.
class TClicker final : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::string_view ClassName() const override { return "TClicker"; }
    toolkit::AccessibleNode describe(std::string id) const override {
        // Starts from the base class's description and changes only the role and the actions.
        toolkit::AccessibleNode node = TGraphicControl::describe(std::move(id));
        node.role = toolkit::AccessibleRole::PushButton;
        node.actions = {{"click", "Clicks", ""}};
        return node;
    }
    // The index is tested first, so a refused action leaves the count alone. The counter is above
    // 0 once raised, so the accepted action returns true.
    bool doAccessibleAction(int index) override { return index == 0 && ++clicks > 0; }
    int clicks = 0;
};

TEST_F(Loop, AnActionReachesTheControlWhoseIdItNames) {
    auto owned = std::make_unique<TClicker>(form);
    TClicker* clicker = owned.get();
    // The form owns the control from here on, and the raw pointer is good only as long as the form
    // keeps it. SetParent then puts it among the form's controls, after the two from the
    // definition.
    form->Adopt(std::move(owned));
    clicker->SetName("Clicker");
    clicker->SetParent(form);
    EXPECT_TRUE(form->doAccessibleAction("Clicker", 0));
    EXPECT_FALSE(form->doAccessibleAction("Clicker", 1));
    EXPECT_FALSE(form->doAccessibleAction("Box", 0));
    EXPECT_FALSE(form->doAccessibleAction("Nobody", 0));
    // Of the four calls one was accepted, so the count shows that the refused ones did not reach
    // the click.
    EXPECT_EQ(clicker->clicks, 1);
    EXPECT_EQ(form->accessibleNodes().back().actions.size(), 1u);
}

// At a device scale the box is the same box in more pixels: at 2 every pixel of its fills and
// of the button's border is the colour of the logical pixel under it at scale 1 (the border two
// pixels wide), its text comes from the font at the scaled size (more ink rows), and the button
// is hit on the device pixels it is drawn on.
TEST(MessageBox, AtADeviceScaleTheBoxIsTheSameBoxInMorePixels) {
    const toolkit::MessageBoxView view("Something went wrong.\nThe loop goes on.");
    Surface one(view.size().width, view.size().height);
    view.paint(one, false);
    // No text in or near the logical pixel (glyphs at another size spread a little differently).
    const auto plain = [&](int x, int y) {
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                if (!one.bounds().contains({x + dx, y + dy})) continue;
                const ARGB p = one.pixel(x + dx, y + dy);
                if (p != 0xFFF0F0F0 && p != 0xFFE1E1E1 && p != 0xFFADADAD) return false;
            }
        }
        return true;
    };
    // Scales are given in 120ths, so 240 is a scale of 2 and 180 is 1.5.
    for (const int per120 : {240, 180}) {
        SCOPED_TRACE(per120);
        const graphics::DeviceScale scale{per120};
        const SizeI size = scale.toDevice(view.size());
        Surface at(size.width, size.height);
        view.paint(at, false, scale);
        // Only a whole scale gives each device pixel exactly one logical pixel to be compared
        // with. At 1.5 just the ink rows and the button are checked.
        if (scale.isInteger()) {
            const int s = per120 / 120;
            int wrong = 0, checked = 0;
            for (int v = 0; v < at.height(); ++v) {
                for (int u = 0; u < at.width(); ++u) {
                    if (!plain(u / s, v / s)) continue;
                    ++checked;
                    wrong += at.pixel(u, v) != one.pixel(u / s, v / s) ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0);
            // More than half of the pixels must have been compared; otherwise the check above
            // could pass because nearly all were skipped as text.
            EXPECT_GT(checked, at.width() * at.height() / 2);
        }
        // Asks for at least the midpoint between no growth and full growth: more than 360 / 240 =
        // 1.5 times the rows at a scale of 2, and more than 300 / 240 = 1.25 times at 1.5.
        EXPECT_GT(testsupport::darkRows(at, at.bounds()), testsupport::darkRows(one, one.bounds()) * (per120 + 120) / 240);

        const RectI button = scale.toDevice(view.button());
        const RectI logical = view.button();
        EXPECT_TRUE(view.onButton({button.x, button.y}, scale));
        // The right and bottom edges are exclusive: the last pixel inside is one less than each,
        // while the row at `bottom()` is already outside.
        EXPECT_TRUE(view.onButton({button.right() - 1, button.bottom() - 1}, scale));
        EXPECT_FALSE(view.onButton({button.x - 1, button.y}, scale));
        EXPECT_FALSE(view.onButton({button.x, button.bottom()}, scale));
        EXPECT_FALSE(view.onButton({logical.x + logical.width / 2, logical.y + logical.height / 2}, scale))
            << "the logical centre taken as a device pixel lies beside the button";
    }
}

namespace {

// A pipe standing for a descriptor that has input: readable until drained.
struct Input {
    int fds[2] = {-1, -1};
    Input() { EXPECT_EQ(pipe(fds), 0); }
    ~Input() {
        close(fds[0]);
        close(fds[1]);
    }
    void arrive() const { ASSERT_EQ(write(fds[1], "x", 1), 1); }
    void drain() const {
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 0) == 1 && read(fds[0], &c, 1) == 1) {}
    }
};

// A bus whose dispatch reads what has come, as sd-bus does; `dueNow`: it has work of its own
// (a deadline passed, messages read but not yet handled), due with nothing to read.
struct FakeBus final : toolkit::WaitSource {
    Input input;
    int dispatched = 0;
    bool dueNow = false;
    Wait prepare() override {
        Wait wait;
        wait.descriptors[0] = {input.fds[0], POLLIN};
        if (dueNow) wait.timeoutMs = 0;
        return wait;
    }
    void dispatch() override {
        input.drain();
        dueNow = false;
        ++dispatched;
    }
};

} // namespace

// A screen reader's calls back about the last caption used to be served before the pointer
// move that came with them, so that each move's label waited for the bus. Window-system input
// goes first; the bus is served in the very next wait, even while input keeps coming.
TEST(WaitSource, ReadyWindowInputIsHandledBeforeTheBusWhichWaitsOneTurnAtMost) {
    struct Case {
        const char* name;
        bool windowInput;         // ready in the first wait
        bool windowInputAgain;    // ready again in the second wait (a stream of input)
        int dispatchedInFirst;    // bus dispatches after the first wait
        bool byDeadline = false;  // the bus due by its deadline, with nothing to read
    };
    const Case cases[] = {
        {"the bus alone is served at once", false, false, 1},
        {"window input first, the bus in the next wait", true, false, 0},
        {"a stream of input does not starve the bus", true, true, 0},
        {"a bus due by its deadline alone is served at once", false, false, 1, true},
        // It used to be neither served nor owed while input was ready, wait after wait.
        {"a stream of input does not starve a bus due by its deadline", true, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Input window;
        FakeBus bus;
        if (c.byDeadline) bus.dueNow = true;
        else bus.input.arrive();
        if (c.windowInput) window.arrive();
        short revents = 0;
        toolkit::waitWithSource(window.fds[0], &bus, 0, revents);
        EXPECT_EQ((revents & POLLIN) != 0, c.windowInput);
        EXPECT_EQ(bus.dispatched, c.dispatchedInFirst);
        if (!c.windowInputAgain) window.drain();
        toolkit::waitWithSource(window.fds[0], &bus, 0, revents);
        EXPECT_EQ(bus.dispatched, 1);   // once: nothing more came
        EXPECT_EQ((revents & POLLIN) != 0, c.windowInputAgain);
    }
}
