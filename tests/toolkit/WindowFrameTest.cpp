#include "TestForm.h"
#include "support/Pixels.h"
#include "support/OffscreenApp.h"

#include "backends/offscreen/OffscreenBackend.h"
#include "toolkit/TApplication.h"
#include "toolkit/decorations/WindowFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using backends::OffscreenBackend;
using graphics::ARGB;
using graphics::DeviceScale;
using graphics::PointI;
using graphics::RectI;
using graphics::SizeI;
using graphics::Surface;
using toolkit::WindowAction;
using toolkit::WindowStates;
using toolkit::decorations::FrameHit;
using toolkit::decorations::FrameIntent;
using toolkit::decorations::FrameZone;
using toolkit::decorations::WindowFrame;

constexpr int kBar = WindowFrame::kTitleBarHeight;
constexpr int kLine = WindowFrame::kBorderWidth;
constexpr int kMargin = WindowFrame::kResizeMargin;
constexpr SizeI kClient{200, 100};   // the test form's

WindowAction action(WindowAction::Kind kind, toolkit::WindowEdges edges = 0, PointI at = {}) {
    WindowAction a;
    a.kind = kind;
    a.edges = edges;
    a.at = at;
    return a;
}

WindowFrame::Options options(bool resizable = true, bool maximize = false, bool minimize = false) {
    return {"Test", resizable, true, minimize, maximize};
}

// Holds the publisher's host, to ask for the tree and its actions as a screen reader does.
class HostGrabber final : public toolkit::Accessibility {
public:
    explicit HostGrabber(toolkit::AccessibleHost*& host) : host_(host) {}
    void formShown(toolkit::AccessibleHost& host) override { host_ = &host; }
    void formClosing() override { host_ = nullptr; }
    void changed(const toolkit::AccessibleUpdate&) override {}

private:
    toolkit::AccessibleHost*& host_;
};

class Frame : public ::testing::Test, protected testsupport::OffscreenApp {
protected:
    void TearDown() override { TTestForm::DefaultDefinition = kTestDefinition; }
    void make(DeviceScale scale, bool ownFrame = true, WindowStates states = {}) {
        form = nullptr;
        // A close button and nothing else, as the program's window has.
        std::string text = kTestDefinition;
        text.insert(text.find("    ClientWidth"), "    BorderIcons = [biSystemMenu]\n");
        TTestForm::DefaultDefinition = text;
        OffscreenBackend::Options o;
        o.scale = scale;
        o.ownFrame = ownFrame;
        o.states = states;
        framed = ownFrame;
        restart(o);
        app->CreateForm(form);
    }
    // Opens the window and handles what opening brings: the states, the expose.
    void open() {
        show();
        if (framed) step();
    }
    // The frame as the application draws it, for its layout.
    [[nodiscard]] WindowFrame model(WindowStates states = {}) const {
        WindowFrame f(options());
        states.ownFrame = true;
        f.setStates(states);
        return f;
    }

    TTestForm* form = nullptr;
    bool framed = false;
    toolkit::AccessibleHost* host = nullptr;   // set by a HostGrabber, which outlives the test's body
};

int inkIn(const Surface& s, RectI r, ARGB background) {
    int n = 0;
    r = r.intersected(s.bounds());
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) n += s.pixel(x, y) != background;
    return n;
}

// The frame is drawn in the same surface as the client area, on the device grid at every
// scale: the client area's pixels are those of a window without a frame, the frame's lines and
// bar fill whole device pixels (no colour between two of them), the margin is clear, and the
// caption comes in the frame after the first.
TEST_F(Frame, IsDrawnAroundAnUnchangedClientAreaSharpAtEveryScale) {
    for (const int per120 : {120, 240, 180}) {
        const DeviceScale scale{per120};
        SCOPED_TRACE(per120);
        make(scale, false);
        open();
        const Surface bare = backend->client();

        make(scale);
        open();
        const WindowFrame frame = model();
        EXPECT_EQ(backend->frameLayout(), frame.layout());
        const Surface& window = backend->window();
        ASSERT_EQ(window.size(), scale.toDevice(frame.surfaceSize(kClient)));
        EXPECT_TRUE(testsupport::samePixels(backend->client(), bare)) << "the client area is drawn as without a frame";
        const RectI c = frame.clientRect(kClient, scale);
        EXPECT_EQ(c.size(), scale.toDevice(kClient));

        const ARGB bar = window.pixel(c.x + c.width / 2, c.y - scale.toDevice(kBar) + 1);
        const ARGB line = window.pixel(c.x - 1, c.y + c.height / 2);
        EXPECT_NE(bar, line);
        const int lineWidth = scale.toDevice(kLine);
        const int margin = scale.toDevice(kMargin);
        for (int y = c.y; y < c.bottom(); ++y) {
            // Across the left edge: clear margin, the line, the client area.
            for (int x = 0; x < c.x; ++x) {
                const ARGB expected = x < c.x - lineWidth ? 0u : line;
                ASSERT_EQ(window.pixel(x, y), expected) << x << "," << y;
            }
            ASSERT_EQ(window.pixel(c.right(), y), line);
            ASSERT_EQ(window.pixel(c.right() + lineWidth, y), 0u);
        }
        // The bar's rows above the caption's ink are the bar's colour and nothing between.
        const int barTop = c.y - scale.toDevice(kBar);
        EXPECT_EQ(barTop, margin + lineWidth);
        for (int y = barTop; y < barTop + scale.toDevice(4); ++y)
            for (int x = c.x + scale.toDevice(WindowFrame::kCornerRadius); x < c.right() - scale.toDevice(WindowFrame::kButtonWidth); ++x)
                ASSERT_EQ(window.pixel(x, y), bar) << x << "," << y;
        // Rounded at the top, square at the bottom.
        EXPECT_EQ(window.pixel(margin, margin), 0u);
        EXPECT_EQ(window.pixel(margin, window.height() - margin - 1), line);

        // The caption: not in the first frame, centred in the one after.
        ASSERT_GE(backend->frames().size(), 2u);
        const int corner = scale.toDevice(WindowFrame::kCornerRadius);
        const RectI titleRow{c.x + corner, barTop, c.width - corner - scale.toDevice(WindowFrame::kButtonWidth), c.y - barTop};
        EXPECT_EQ(inkIn(backend->frames().front().pixels, titleRow, bar), 0) << "the first frame waits for no face";
        int left = window.width(), right = 0;
        for (int y = titleRow.y; y < titleRow.bottom(); ++y)
            for (int x = titleRow.x; x < titleRow.right(); ++x)
                if (window.pixel(x, y) != bar) left = std::min(left, x), right = std::max(right, x + 1);
        ASSERT_LT(left, right) << "the caption is drawn";
        EXPECT_NEAR((left + right) / 2.0, c.x + c.width / 2.0, scale.toDevice(2));
        // The close button's glyph, inside the button.
        const RectI close{c.right() - scale.toDevice(WindowFrame::kButtonWidth), barTop, scale.toDevice(WindowFrame::kButtonWidth),
                          c.y - barTop};
        EXPECT_GT(inkIn(window, close, bar), scale.toDevice(10));
    }
}

// At scale 2 the frame is the frame of scale 1 drawn from the same rules, not enlarged: every
// pixel away from the caption, the glyph and the rounded corners is that of scale 1 at half
// its position.
TEST_F(Frame, AtTwiceTheScaleIsTheSameLayoutOnTheFinerGrid) {
    make(DeviceScale{120});
    open();
    const Surface one = backend->window();
    make(DeviceScale::integer(2));
    open();
    const Surface& two = backend->window();
    ASSERT_EQ(two.size(), (SizeI{one.width() * 2, one.height() * 2}));
    const WindowFrame frame = model();
    const RectI c = frame.clientRect(kClient, {});
    const RectI caption{c.x, c.y - kBar + 4, c.width, kBar - 4};
    const int r = WindowFrame::kCornerRadius;
    const RectI corners[2] = {{kMargin, kMargin, r, r}, {one.width() - kMargin - r, kMargin, r, r}};
    for (int y = 0; y < two.height(); ++y)
        for (int x = 0; x < two.width(); ++x) {
            const PointI p{x / 2, y / 2};
            if (caption.contains(p) || corners[0].contains(p) || corners[1].contains(p) || c.contains(p)) continue;
            ASSERT_EQ(two.pixel(x, y), one.pixel(p.x, p.y)) << x << "," << y;
        }
}

TEST(FrameHits, MapEachPointToWhatAPressThereDoes) {
    enum Variant { Floating, Fixed, Maximized, TiledLeft, Buttons };
    struct Case {
        const char* what;
        Variant variant;
        PointI at;   // client coordinates
        FrameHit hit;
    };
    const int top = -kBar - kLine;   // the line above the bar
    const Case cases[] = {
        {"client", Floating, {100, 50}, {FrameZone::Client}},
        {"bar", Floating, {60, -15}, {FrameZone::TitleBar}},
        {"close button", Floating, {kClient.width - 5, -15}, {FrameZone::CloseButton}},
        {"left margin", Floating, {-kLine - 3, 50}, {FrameZone::Edge, toolkit::kEdgeLeft}},
        {"left line", Floating, {-1, 50}, {FrameZone::Edge, toolkit::kEdgeLeft}},
        {"right line", Floating, {kClient.width, 50}, {FrameZone::Edge, toolkit::kEdgeRight}},
        {"top margin", Floating, {100, top - 2}, {FrameZone::Edge, toolkit::kEdgeTop}},
        {"top line", Floating, {100, top}, {FrameZone::Edge, toolkit::kEdgeTop}},
        {"bottom", Floating, {100, kClient.height + 2}, {FrameZone::Edge, toolkit::kEdgeBottom}},
        {"top-left corner", Floating, {-3, top - 3}, {FrameZone::Edge, toolkit::kEdgeTop | toolkit::kEdgeLeft}},
        {"top-left, down the side", Floating, {-3, top + 10}, {FrameZone::Edge, toolkit::kEdgeTop | toolkit::kEdgeLeft}},
        {"bottom-right corner", Floating, {kClient.width + 1, kClient.height + 1},
         {FrameZone::Edge, toolkit::kEdgeBottom | toolkit::kEdgeRight}},
        {"beyond the surface", Floating, {-kLine - kMargin - 1, 50}, {}},
        {"fixed: no margin", Fixed, {-kLine - 3, 50}, {}},
        {"fixed: the line does nothing", Fixed, {-1, 50}, {}},
        {"fixed: bar", Fixed, {60, -15}, {FrameZone::TitleBar}},
        {"maximised: no sides", Maximized, {-1, 50}, {}},
        {"maximised: the bar's top row moves", Maximized, {100, -kBar}, {FrameZone::TitleBar}},
        {"tiled left: the left line does nothing", TiledLeft, {-1, 50}, {}},
        {"tiled left: the right edge resizes", TiledLeft, {kClient.width, 50}, {FrameZone::Edge, toolkit::kEdgeRight}},
        {"buttons: close rightmost", Buttons, {kClient.width - 5, -15}, {FrameZone::CloseButton}},
        {"buttons: then maximise", Buttons, {kClient.width - WindowFrame::kButtonWidth - 5, -15}, {FrameZone::MaximizeButton}},
        {"buttons: then minimise", Buttons, {kClient.width - 2 * WindowFrame::kButtonWidth - 5, -15}, {FrameZone::MinimizeButton}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowFrame frame(options(c.variant != Fixed, c.variant == Buttons, c.variant == Buttons));
        WindowStates states;
        states.ownFrame = true;
        states.maximized = c.variant == Maximized;
        states.tiled = c.variant == TiledLeft ? toolkit::kEdgeLeft : 0;
        frame.setStates(states);
        EXPECT_EQ(frame.hitTest(c.at, kClient), c.hit);
    }
}

TEST(FrameHits, ADoubleClickOnTheBarMaximisesOnlyAWindowThatMayBe) {
    struct Case {
        bool maximize;
        long long second;   // ms after the first press
        WindowAction::Kind secondAction;
        bool acts;
    };
    const Case cases[] = {
        {false, 200, WindowAction::Kind::Move, false},
        {true, 200, WindowAction::Kind::ToggleMaximize, true},
        {true, 900, WindowAction::Kind::Move, true},
        {false, 900, WindowAction::Kind::Move, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximize << " " << c.second);
        WindowFrame frame(options(true, c.maximize));
        const FrameIntent first = frame.buttonChanged({60, -15}, kClient, toolkit::MouseButton::Left, true, 1000);
        EXPECT_EQ(first.kind, FrameIntent::Kind::Action);
        EXPECT_EQ(first.action.kind, WindowAction::Kind::Move);
        frame.buttonChanged({60, -15}, kClient, toolkit::MouseButton::Left, false, 1050);
        const FrameIntent second = frame.buttonChanged({61, -15}, kClient, toolkit::MouseButton::Left, true, 1000 + c.second);
        EXPECT_EQ(second.kind == FrameIntent::Kind::Action, c.acts);
        if (c.acts) {
            EXPECT_EQ(second.action.kind, c.secondAction);
        }
    }
}

// Through the loop: the frame takes the pointer over it and hands the window system what the
// user began; the form keeps what began on it.
TEST_F(Frame, PressesOnTheFrameBecomeWindowActionsAndTheCloseButtonCloses) {
    make(DeviceScale{120});
    open();
    const std::size_t movesBefore = form->moves.size();
    backend->postButton({60, -15}, true);
    backend->postButton({60, -15}, false);
    backend->postButton({70, -10}, true, toolkit::MouseButton::Right);
    backend->postButton({70, -10}, false, toolkit::MouseButton::Right);
    backend->postButton({-2, kClient.height + 1}, true);
    backend->postButton({-2, kClient.height + 1}, false);
    // Pressed on the form, dragged over the frame: still the form's.
    backend->postButton({50, 50}, true);
    backend->postMove({50, -10});
    backend->postButton({50, -10}, false);
    // Pressed on close and let go elsewhere: nothing.
    backend->postButton({kClient.width - 5, -15}, true);
    backend->postMove({20, -15});
    backend->postButton({20, -15}, false);
    for (int i = 0; i < 12; ++i) step();
    EXPECT_FALSE(app->Terminated());
    const std::vector<WindowAction> expected{action(WindowAction::Kind::Move), action(WindowAction::Kind::ShowMenu, 0, {70, -10}),
                                             action(WindowAction::Kind::Resize, toolkit::kEdgeLeft | toolkit::kEdgeBottom)};
    EXPECT_EQ(backend->actions(), expected);
    ASSERT_EQ(form->moves.size(), movesBefore + 1) << "the drag from the form went to the form";
    EXPECT_EQ(form->moves.back().y, -10 - form->Box->Top());

    backend->postButton({kClient.width - 5, -15}, true);
    backend->postButton({kClient.width - 6, -14}, false);
    step();
    EXPECT_FALSE(app->Terminated());
    step();
    EXPECT_TRUE(app->Terminated());
}

// The pointer shows the resize shape of the edge or corner it is over, and the arrow over the
// bar, the buttons and the client area, and wherever a drag from the client area takes it.
TEST_F(Frame, ThePointerShowsTheResizeShapeOfTheEdgeOrCornerUnderIt) {
    using toolkit::PointerShape;
    make(DeviceScale{120});
    open();
    const int top = -kBar - kLine - 2;
    struct Case {
        const char* what;
        PointI at;
        PointerShape shape;
    };
    const Case cases[] = {
        {"top", {100, top}, PointerShape::ResizeTop},
        {"client", {100, 50}, PointerShape::Arrow},
        {"bottom", {100, kClient.height + 2}, PointerShape::ResizeBottom},
        {"left", {-3, 50}, PointerShape::ResizeLeft},
        {"bar", {60, -15}, PointerShape::Arrow},
        {"right", {kClient.width + 2, 50}, PointerShape::ResizeRight},
        {"top-left", {-3, top}, PointerShape::ResizeTopLeft},
        {"top-right", {kClient.width + 2, top}, PointerShape::ResizeTopRight},
        {"close button", {kClient.width - 5, -15}, PointerShape::Arrow},
        {"bottom-left", {-3, kClient.height + 2}, PointerShape::ResizeBottomLeft},
        {"bottom-right", {kClient.width + 2, kClient.height + 2}, PointerShape::ResizeBottomRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backend->postMove(c.at);
        step();
        EXPECT_EQ(backend->pointerShape(), c.shape);
    }
    // Pressed on the client area and dragged over an edge: the form's drag, with the arrow.
    backend->postButton({100, 50}, true);
    backend->postMove({-3, 50});
    step();
    step();
    EXPECT_EQ(backend->pointerShape(), PointerShape::Arrow);
}

TEST_F(Frame, TheCloseButtonIsInTheTreeAndItsActionCloses) {
    make(DeviceScale{120});
    app->SetAccessibility(std::make_unique<HostGrabber>(host));
    open();
    ASSERT_NE(host, nullptr);
    const toolkit::AccessibleSnapshot tree = host->accessibleSnapshot();
    const std::vector<std::string> children{"Box", "Text", "Main.TitleBar"};
    EXPECT_EQ(tree.nodes.front().children, children);
    const toolkit::AccessibleNode* bar = tree.find("Main.TitleBar");
    ASSERT_NE(bar, nullptr);
    const std::vector<std::string> barChildren{"Main.Title", "Main.Close"};
    EXPECT_EQ(bar->children, barChildren);
    EXPECT_EQ(bar->bounds, (RectI{0, -kBar, kClient.width, kBar}));
    ASSERT_NE(tree.find("Main.Title"), nullptr);
    EXPECT_EQ(tree.find("Main.Title")->text, U"Test");
    const toolkit::AccessibleNode* close = tree.find("Main.Close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->role, toolkit::AccessibleRole::PushButton);
    EXPECT_EQ(close->name, "Close");
    ASSERT_EQ(close->actions.size(), 1u);
    EXPECT_EQ(close->actions[0].name, "click");
    EXPECT_EQ(close->actions[0].keyBinding, "<Control>w") << "the shortcut that closes the window too";
    EXPECT_TRUE(tree.nodes.front().actions.empty()) << "the Close button is the window's close";
    EXPECT_FALSE(host->doAccessibleAction("Main.Close", 1));
    EXPECT_FALSE(app->Terminated());
    EXPECT_TRUE(host->doAccessibleAction("Main.Close", 0));
    EXPECT_TRUE(app->Terminated());
}

// There the window itself offers its close, with the shortcut that closes it.
TEST_F(Frame, IsNotInTheTreeWhereTheWindowSystemDrawsTheFrame) {
    make(DeviceScale{120}, false);
    app->SetAccessibility(std::make_unique<HostGrabber>(host));
    open();
    ASSERT_NE(host, nullptr);
    const toolkit::AccessibleSnapshot tree = host->accessibleSnapshot();
    EXPECT_EQ(tree.find("Main.Close"), nullptr);
    EXPECT_FALSE(host->doAccessibleAction("Main.Close", 0));
    ASSERT_EQ(tree.nodes.front().actions.size(), 1u);
    EXPECT_EQ(tree.nodes.front().actions[0].name, "close");
    EXPECT_EQ(tree.nodes.front().actions[0].keyBinding, "<Control>w");
    EXPECT_FALSE(host->doAccessibleAction("Main", 1));
    EXPECT_FALSE(app->Terminated());
    EXPECT_TRUE(host->doAccessibleAction("Main", 0));
    EXPECT_TRUE(app->Terminated());
}

// The states the window system tells change the look and the layout; a frame the window
// system takes over again is dropped, and the window is the client area alone.
TEST_F(Frame, FollowsTheWindowStates) {
    make(DeviceScale{120});
    open();
    const Surface active = backend->window();
    const RectI c = model().clientRect(kClient, {});
    WindowStates s;
    s.ownFrame = true;
    s.active = false;
    backend->postStates(s);
    step();
    EXPECT_NE(backend->window().pixel(c.x + 20, c.y - 3), active.pixel(c.x + 20, c.y - 3)) << "the inactive look";
    EXPECT_EQ(backend->window().size(), active.size());

    s.active = true;
    s.tiled = toolkit::kEdgeLeft | toolkit::kEdgeTop;
    backend->postStates(s);
    step();
    WindowStates tiled = s;
    EXPECT_EQ(backend->frameLayout(), model(tiled).layout());
    EXPECT_EQ(backend->frameLayout().margin.left, 0);
    EXPECT_NE(backend->window().pixel(0, 0), 0u) << "square corners where tiled";

    s.tiled = 0;
    s.maximized = true;
    backend->postStates(s);
    step();
    EXPECT_EQ(backend->window().size(), (SizeI{kClient.width, kClient.height + kBar}));

    s.fullscreen = true;
    backend->postStates(s);
    step();
    EXPECT_EQ(backend->window().size(), kClient) << "no frame in full screen";

    s = {};
    backend->postStates(s);
    backend->postExpose({0, 0, 10, 10});
    step();
    step();
    EXPECT_EQ(backend->frameLayout(), toolkit::FrameLayout{});
    EXPECT_EQ(backend->frames().back().pixels.size(), kClient);
}

// A window too small for its frame draws what fits, and nothing outside the surface it is
// given, however small that is (the sanitizer build checks every write).
TEST(FrameTiny, DrawsWhatFitsAndNothingOutsideTheSurface) {
    for (const int per120 : {120, 180, 240}) {
        const DeviceScale scale{per120};
        for (const SizeI window : {SizeI{10, 10}, SizeI{0, 0}, SizeI{1, 40}, SizeI{40, 1}}) {
            SCOPED_TRACE(testing::Message() << per120 << " " << window.width << "x" << window.height);
            WindowFrame frame(options(true, true, true));
            frame.allowFaceLoading();
            const SizeI client = frame.clientFor(window);
            EXPECT_GE(client.width, 0);
            EXPECT_GE(client.height, 0);
            const SizeI device = scale.toDevice(frame.surfaceSize(client));
            const RectI c = frame.clientRect(client, scale);
            EXPECT_EQ(c.intersected({0, 0, device.width, device.height}), c);
            for (const SizeI given : {device, SizeI{5, 5}, SizeI{1, 1}, SizeI{0, 0}}) {
                Surface s(given.width, given.height, 0xFF123456);
                const RectI drawn = frame.paint(s, client, scale);
                EXPECT_EQ(drawn.intersected(s.bounds()), drawn);
            }
        }
    }
}

TEST(FrameTiny, AClientAreaOfNothingStillHasItsFrameInTheApplication) {
    OffscreenBackend::Options o;
    o.ownFrame = true;
    auto owned = std::make_unique<OffscreenBackend>(o);
    OffscreenBackend* backend = owned.get();
    TApplication app(std::move(owned));
    TTestForm* form = nullptr;
    app.CreateForm(form);
    app.ShowMainForm();
    backend->postResize({0, 0});
    backend->postResize({3, 2});
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(app.HandleMessage());   // the states, the expose, two sizes
    const WindowFrame model(options());
    EXPECT_EQ(backend->window().size(), model.surfaceSize({3, 2}));
    EXPECT_TRUE(backend->errors().empty());
}

} // namespace
