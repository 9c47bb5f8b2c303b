/*
 * Drives the demo's start-up code and its form on an offscreen backend, and compares captions and
 * pixels with a scene that the test support computes on its own. The MainWindow tests build the
 * application in SetUp, show it, post events to the backend and call step() before looking at the
 * result. The Program tests run shell::runProgram from start to end instead, with the events
 * queued beforehand, and check exit code, error text and leftover graphics objects. The form is
 * reached through the global Form1, so a test that builds the application again must read Form1
 * afresh afterwards.
 */
#include "support/CirclePoints.h"
#include "support/OffscreenApp.h"
#include "support/Printers.h"
#include "support/Pixels.h"
#include "support/Scene.h"
#include "support/Started.h"

#include "backends/offscreen/OffscreenBackend.h"
#include "graphics/Library.h"
#include "shell/Program.h"
#include "shell/Unit1.h"
#include "toolkit/TApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using backends::OffscreenBackend;
using graphics::ARGB;
using graphics::PointI;
using graphics::RectI;
using graphics::SizeI;
using graphics::Surface;

using testsupport::Caption;
using testsupport::Colour;
using testsupport::kFirstCaption;
using testsupport::kGreen;
using testsupport::kLightBlue;
using testsupport::kWhite;

using testsupport::copyOf;
using testsupport::inkIn;
using testsupport::samePixels;

// Fixture that holds a running application whose form is created but not yet shown. Tests call
// show() themselves, so they can also look at the state before the first paint.
class MainWindow : public Started, protected testsupport::OffscreenApp {
protected:
    void SetUp() override {
        Started::SetUp();
        make({});
    }
    void TearDown() override {
        // Reverse order of SetUp: the application goes first, while what Started::SetUp prepared
        // is still in place.
        app.reset();
        Started::TearDown();
    }
    // The program's start-up steps, on the offscreen backend.
    void make(const OffscreenBackend::Options& options) {
        // Also called from inside a test, after SetUp has already made an application, to start
        // over with other backend options.
        restart(options);
        shell::applyResources(*app);
        Application->Initialize();
        Application->SetMainFormOnTaskBar(true);
        // Fills the global Form1, through which the tests reach the label and the paint box.
        Application->CreateForm(Form1);
    }
    void moveTo(PointI client) {
        backend->postMove(client);
        step();
    }
    [[nodiscard]] Caption caption() const { return Caption(Form1->Label1->Caption()); }
    // The caption the scene gives for client point p, the paint area where it is now.
    [[nodiscard]] Caption captionAt(PointI p) const {
        // Read at every call because resizing moves the paint box. At the design size it is 30, so
        // client point (140, 125) lies 95 pixels below the top of the paint area.
        const int top = Form1->PaintBox1->Top();
        return Caption(testsupport::reportOf(testsupport::circlesAt(p.x, p.y, top, 1.0)));
    }
};

// Checks the values in two stages: first as the form definition leaves them, then what showing the
// window makes of them. The checks on the label's size and on fonts not being loaded have to come
// before show(), which measures the caption and so needs the label's font.
TEST_F(MainWindow, TheDefinitionsValuesLand) {
    ASSERT_NE(Form1, nullptr);
    EXPECT_EQ(app->MainForm(), Form1);
    EXPECT_TRUE(app->MainFormOnTaskBar());
    EXPECT_TRUE(app->Themed()) << "the manifest asks for Common Controls 6";
    EXPECT_EQ(Form1->Name(), "Form1");
    EXPECT_EQ(Form1->Caption(), "Form1");
    EXPECT_EQ(Form1->ClientRect(), (RectI{0, 0, 284, 237}));
    EXPECT_EQ(Form1->Left(), 544);
    EXPECT_EQ(Form1->Top(), 252);
    EXPECT_EQ(Form1->Position(), TPosition::poMainFormCenter);
    EXPECT_EQ(Form1->BorderIcons(), biSystemMenu);
    EXPECT_EQ(Form1->BorderStyle(), TBorderStyle::bsSizeable);
    EXPECT_EQ(Form1->Color(), clBtnFace);
    EXPECT_FALSE(Form1->Scaled());
    EXPECT_TRUE(Form1->OnDestroy);
    const TFont& formFont = *Form1->Font();
    EXPECT_EQ(formFont.Name(), "ＭＳ Ｐゴシック");
    EXPECT_EQ(formFont.Height(), -12);
    EXPECT_EQ(formFont.Charset(), SHIFTJIS_CHARSET);
    EXPECT_EQ(formFont.Color(), clWindowText);
    EXPECT_EQ(formFont.Style(), 0);

    ASSERT_EQ(Form1->ControlCount(), 2);
    EXPECT_EQ(Form1->Controls(0), Form1->PaintBox1);
    EXPECT_EQ(Form1->Controls(1), Form1->Label1);
    const TPaintBox& box = *Form1->PaintBox1;
    // The paint box fills the bottom of the client area: 30 + 207 = 237, the client height. The 30
    // rows above it are the strip that holds the label.
    EXPECT_EQ(box.BoundsRect(), (RectI{0, 30, 284, 207}));
    EXPECT_EQ(box.Align(), TAlign::alBottom);
    EXPECT_TRUE(box.OnPaint);
    EXPECT_TRUE(box.OnMouseMove);
    EXPECT_TRUE(box.ParentFont());

    TLabel& label = *Form1->Label1;
    EXPECT_EQ(label.BoundsRect(), (RectI{17, 11, 48, 16})) << "the design size, until the font is first needed";
    EXPECT_EQ(Caption(label.Caption()), Caption(kFirstCaption));
    EXPECT_TRUE(label.AutoSize());
    EXPECT_FALSE(label.ParentFont());
    EXPECT_EQ(label.Font()->Name(), "Courier New");
    EXPECT_EQ(label.Font()->Height(), -13);
    EXPECT_EQ(label.Font()->Charset(), ANSI_CHARSET);
    EXPECT_EQ(label.Font()->Color(), clWindowText);
    EXPECT_FALSE(label.Font()->isLoaded());

    show();
    const toolkit::WindowOptions& w = backend->windowOptions();
    EXPECT_EQ(w.title, "Form1");
    EXPECT_EQ(w.clientSize, (SizeI{284, 237}));
    // The form's poMainFormCenter reaches the backend as centring on the screen, and the design
    // position of 544, 252 does not decide the placement.
    EXPECT_EQ(w.placement, toolkit::WindowPlacement::CentreOnScreen);
    EXPECT_TRUE(w.resizable);
    // Follows from BorderIcons holding just biSystemMenu.
    EXPECT_FALSE(w.minimizeButton);
    EXPECT_FALSE(w.maximizeButton);
    EXPECT_EQ(w.icons.size(), 3u);
    EXPECT_EQ(label.Left(), 17);
    EXPECT_EQ(label.Top(), 11);
    // AutoSize has replaced the design width of 48 by the measured width of the caption; left and
    // top stay as designed.
    EXPECT_EQ(label.Width(), label.Font()->face().measure(kFirstCaption).width);
    EXPECT_FALSE(Form1->Font()->isLoaded()) << "no visible text uses the form's font";
}

TEST_F(MainWindow, TheFirstFrameIsTheScene) {
    show();
    const Surface& px = backend->client();
    const RectI label = Form1->Label1->BoundsRect();
    // The whole client area exactly, the strip too: white around the label.
    const auto shown = [&](int x, int y) { return label.contains({x, y}) ? kWhite : px.pixel(x, y); };
    EXPECT_EQ(testsupport::deviceSceneMismatch(shown, px.bounds(), testsupport::kStripHeight, 120), std::nullopt);
    // The label's text, on the white that the paint left (the themed label has no background).
    EXPECT_GT(inkIn(px, label), 20);
    // right() is exclusive, so this is the last column of the label's top row, a spot that the
    // text leaves free.
    EXPECT_EQ(Colour{px.pixel(label.right() - 1, label.y)}, Colour{kWhite});
}

TEST_F(MainWindow, MovesOverThePaintAreaGiveTheFourCaptions) {
    show();
    std::vector<testsupport::CirclePoint> cases(std::begin(testsupport::kCirclePoints),
                                                std::end(testsupport::kCirclePoints));
    cases.push_back(cases.front());   // from the empty caption back to a text
    std::vector<std::pair<std::u16string, Surface>> shown;
    for (const testsupport::CirclePoint& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The table's points are relative to the paint area; adding its top of 30 makes them
        // client coordinates.
        moveTo({c.x, c.y + 30});
        EXPECT_EQ(caption(), Caption(c.report));
        const RectI label = Form1->Label1->BoundsRect();
        EXPECT_EQ(label.width, Form1->Label1->Font()->face().measure(c.report).width);
        // What is shown is the new text: ink exactly when there is text.
        EXPECT_EQ(inkIn(backend->client(), label) > 0, !c.report.empty());
        // A copy is needed, since the next move repaints the client surface.
        shown.emplace_back(c.report, copyOf(backend->client(), label));
    }
    // And it reads differently for different captions (with no font it used to be blank).
    const auto pixelsOf = [&](const std::u16string& caption) -> const Surface& {
        // Takes the first match and dereferences it unchecked, so the caption asked for must be
        // among the cases. For the repeated first case this is the earlier picture.
        return std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.first == caption; })->second;
    };
    const Surface& one = pixelsOf(testsupport::reportOf({true, false}));
    const Surface& two = pixelsOf(testsupport::reportOf({false, true}));
    // Must stop the test on failure: the std::equal below reads as many pixels from the second
    // picture as the first one has.
    ASSERT_EQ(one.size(), two.size());
    EXPECT_FALSE(std::equal(one.pixels().begin(), one.pixels().end(), two.pixels().begin()));
    EXPECT_NE(pixelsOf(testsupport::reportOf({true, true})).size(), one.size());
}

TEST_F(MainWindow, MovesOverTheStripTheLabelOrOutsideChangeNothing) {
    show();
    const testsupport::CirclePoint& left = testsupport::pointFor(testsupport::reportOf({true, false}));
    const PointI crescent{left.x, left.y + 30};
    moveTo(crescent);
    const Caption kept = captionAt(crescent);
    ASSERT_EQ(caption(), kept);
    // Taken after the move onto the crescent, whose new caption was itself painted, so that just
    // the later events count.
    const std::size_t presents = backend->presentCount();
    // In turn: the strip beside the label, the label itself, the last strip row directly above the
    // paint area, two points outside the window, and the first row below the client area, whose
    // rows end at 236.
    for (const PointI p : {PointI{100, 15}, PointI{20, 15}, PointI{283, 29}, PointI{-5, -5}, PointI{300, 100}, PointI{140, 237}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        moveTo(p);
        EXPECT_EQ(caption(), kept);
    }
    backend->post(toolkit::PointerLeaveEvent{});
    step();
    EXPECT_EQ(caption(), kept);
    EXPECT_EQ(backend->presentCount(), presents) << "nothing was repainted";
}

// Without an expose on opening, the first move arrives before a paint has built the regions, so
// even a point in both circles gives the empty caption. The same point gives its real caption the
// second time, which shows that a paint has happened in between.
TEST_F(MainWindow, AMoveBeforeTheFirstPaintGivesTheEmptyCaption) {
    OffscreenBackend::Options o;
    o.exposeOnOpen = false;
    make(o);
    app->ShowMainForm();
    moveTo({140, 125});   // in both circles, but there are no regions yet
    EXPECT_EQ(caption(), Caption());
    moveTo({140, 125});
    EXPECT_EQ(caption(), captionAt({140, 125}));
}

TEST_F(MainWindow, ResizingMovesTheCirclesAndTheirHitAreasWithThePaintArea) {
    show();
    struct Case {
        SizeI client;
        int top;
    };
    // The height of 207 is kept and the box sticks to the bottom, so top is the client height
    // minus 207: 300 gives 93, and 150 gives -57, with part of the box above the window. A change
    // of width alone leaves top at 30. The sizes follow one another on the same window, and the
    // last one returns to the design size.
    const Case cases[] = {{{284, 300}, 93}, {{284, 150}, -57}, {{400, 237}, 30}, {{284, 237}, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.client.width << "x" << c.client.height);
        backend->postResize(c.client);
        step();
        EXPECT_EQ(Form1->PaintBox1->BoundsRect(), (RectI{0, c.top, c.client.width, 207}));
        const Surface& px = backend->client();
        ASSERT_EQ(px.size(), c.client);
        EXPECT_EQ(testsupport::deviceSceneMismatch(px, c.top, 120), std::nullopt);
        for (const PointI p : {PointI{140, c.top + 95}, PointI{60, c.top + 95}, PointI{38, c.top + 95}}) {
            moveTo(p);   // the lens, the crescent, just left of the left circle
            EXPECT_EQ(caption(), captionAt(p));
        }
        // With top at 30 the crescent point of the loop above is already (60, 125).
        if (c.top == 30) continue;
        moveTo({60, 125});   // where the crescent was at the design size
        EXPECT_EQ(caption(), captionAt({60, 125}));
    }
}

TEST_F(MainWindow, TheLabelStaysReadableAfterARepaintOfPartOfThePaintArea) {
    show();
    const RectI label = Form1->Label1->BoundsRect();
    const Surface first = copyOf(backend->client(), label);
    ASSERT_GT(inkIn(first, first.bounds()), 20);
    // A small area well below the label. The whole client area is repainted for it all the same,
    // so the label must be drawn again as well.
    backend->postExpose({100, 100, 10, 10});
    step();
    EXPECT_TRUE(samePixels(copyOf(backend->client(), label), first));
    EXPECT_EQ(backend->frames().back().changed, Form1->ClientRect());
    EXPECT_EQ(Colour{backend->client().pixel(200, 5)}, Colour{kWhite}) << "the whole client area was cleared";

    // With a new caption: a partial repaint shows what a whole one does.
    moveTo({140, 125});
    backend->postExpose({100, 100, 10, 10});
    step();
    // Held by value, so the full repaint that follows cannot alter it.
    const Surface partial = backend->client();
    backend->postExpose(Form1->ClientRect());
    step();
    EXPECT_TRUE(samePixels(partial, backend->client()));
    EXPECT_GT(inkIn(partial, Form1->Label1->BoundsRect()), 40);
}

// Forwards to an offscreen backend that the test keeps after the program is gone.
class Forward final : public toolkit::Backend {
public:
    // The program owns and destroys this object, while the backend behind the reference stays with
    // the test and must outlive it. A failure text given here is what failure() reports from the
    // start, whatever the real backend would say.
    explicit Forward(OffscreenBackend& to, std::optional<std::string> failure = {}) : to_(to), failure_(std::move(failure)) {}
    void openWindow(const toolkit::WindowOptions& o) override { to_.openWindow(o); }
    std::optional<toolkit::Event> waitEvent() override { return to_.waitEvent(); }
    toolkit::Frame* beginFrame(SizeI size) override { return to_.beginFrame(size); }
    void endFrame(RectI damage) override {
        to_.endFrame(damage);
        // Counted at the end of a frame, while the form still exists; each frame overwrites the
        // count of the one before.
        liveRegionsAtPresent = graphics::liveObjects().regions;
    }
    void showError(const std::string& t, const std::string& m) override { to_.showError(t, m); }
    void closeWindow() override { to_.closeWindow(); }
    std::optional<std::string> failure() const override { return failure_; }
    // Static because the object is gone by the time runProgram returns. The -1 tells "no frame
    // ended" from "no regions alive".
    static inline int liveRegionsAtPresent = -1;

private:
    OffscreenBackend& to_;
    std::optional<std::string> failure_;
};

// The move and the close are queued before the program starts, with the close last so that the
// loop handles the move and then ends.
TEST(Program, DestroyingTheWindowReleasesBothRegionsBeforeTheGraphicsShutdown) {
    OffscreenBackend record;
    record.postMove({140, 125});
    record.postClose();
    std::string err;
    // The static keeps its value between tests, so an earlier run must not be able to satisfy the
    // check below.
    Forward::liveRegionsAtPresent = -1;
    const int code = shell::runProgram([&] { return std::make_unique<Forward>(record); }, [&](const std::string& line) { err += line; }, "region-demo");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, "");
    EXPECT_EQ(Forward::liveRegionsAtPresent, 2) << "the paint built the pair";
    EXPECT_EQ(record.frames().size(), 2u) << "the first paint, then the label's new caption";
    EXPECT_FALSE(record.isOpen());
    EXPECT_FALSE(graphics::isStarted());
    EXPECT_EQ(graphics::liveObjectsAtLastShutdown(), graphics::LiveObjects{});
    EXPECT_EQ(Form1, nullptr);
    EXPECT_EQ(Application, nullptr);
}

TEST(Program, FailuresOfStartUpOrOfTheWindowSystemEndWithOneLineAndCodeOne) {
    const std::string good(TForm1::DefinitionText);
    struct Case {
        const char* name;
        std::string definition;
        std::optional<std::string> failure;
        bool throws;
        std::string line;
    };
    const Case cases[] = {
        {"unknown handler", std::string(good).replace(good.find("PaintBox1Paint"), 14, "PaintBox1Pain"), {}, false,
         "region-demo: Unit1.def:27: no handler of that name in TForm1: 'PaintBox1Pain'\n"},
        {"label missing", good.substr(0, good.find("    Label1")) + "}\n", {}, false,
         "region-demo: Unit1.def:31: field not made by the definition: 'Label1'\n"},
        {"no window system", good, {}, true, "region-demo: no display\n"},
        {"window system gone", good, "region-demo: the X server went away", false, "region-demo: the X server went away\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OffscreenBackend record;
        // Lets the event loop end in the case that gets as far as opening a window.
        record.postClose();
        TForm1::DefinitionText = c.definition;
        std::string err;
        const int code = shell::runProgram(
            [&]() -> std::unique_ptr<toolkit::Backend> {
                // Thrown while the program asks for its backend. The text has no line end, but the
                // expected output does, so the program adds it.
                if (c.throws) throw std::runtime_error("region-demo: no display");
                return std::make_unique<Forward>(record, c.failure);
            },
            [&](const std::string& line) { err += line; }, "region-demo");
        // The definition text is shared by the whole test program, so it is put back before the
        // checks and before another form is built from it.
        TForm1::DefinitionText = TForm1::embeddedDefinition();
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err, c.line);
        // Just the case with a failure text reaches openWindow; a bad definition or a missing
        // backend has to stop the program earlier.
        EXPECT_EQ(record.openCount(), c.failure ? 1 : 0) << "nothing shown before the failure";
        EXPECT_FALSE(graphics::isStarted());
        EXPECT_EQ(graphics::liveObjectsAtLastShutdown(), graphics::LiveObjects{});
    }
}

} // namespace
