// The whole program (build/region-demo) and the Wayland backend alone (wayland_driver) under
// a private weston nested in a private Xvfb: what a user on a Wayland session sees and does.
#include <gtest/gtest.h>

#include "graphics/Surface.h"
#include "regions/Circles.h"
#include "toolkit/decorations/WindowFrame.h"

#include "support/DriverPattern.h"
#include "support/MemoryFlat.h"
#include "Weston.h"
#include "WestonClient.h"
#include "support/Captions.h"
#include "support/Printers.h"
#include "support/CirclePoints.h"
#include "support/Pixels.h"
#include "support/Processes.h"
#include "support/Scene.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cmath>
#include <cstdint>
#include <regex>
#include <sstream>
#include <thread>

#include <X11/extensions/XTest.h>

namespace {

using namespace waylandtest;
using testsupport::captionMismatch;
using testsupport::CirclePoint;
using testsupport::deviceSceneMismatch;
using testsupport::kDesignClientSize;
using testsupport::kPaintBoxHeight;
using testsupport::kStripHeight;
using testsupport::Millis;
using testsupport::pointFor;
using testsupport::Process;
using testsupport::samePixels;
using testsupport::stripOf;
using testsupport::utf8;
using testsupport::waitUntil;

// The surface of a window of `client` with the frame the program draws on weston (which
// draws none), floating free.
graphics::SizeI windowSurface(graphics::SizeI client) {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    return frame.surfaceSize(client);
}

// Where the client area lies in that surface's buffer at scale 1.
graphics::RectI windowClientRect(graphics::SizeI client) {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    return frame.clientRect(client, {});
}

// Where the client area of a window is in weston's output.
struct Client { int x = 0, y = 0, width = 0, height = 0; };

const CirclePoint& kLeft = pointFor(testsupport::reportOf({true, false}));
const CirclePoint& kRight = pointFor(testsupport::reportOf({false, true}));
const CirclePoint& kLens = pointFor(testsupport::reportOf({true, true}));

class WaylandTest : public testing::Test {
protected:
    void SetUp() override {
        weston_ = std::make_unique<Weston>();
        park();
    }

    // Starts `program` on the compositor; with `trace`, libwayland logs its requests to stderr.
    void start(const std::string& program, bool trace = false) {
        auto env = weston_->clientEnvironment();
        if (trace) env["WAYLAND_DEBUG"] = "client";
        process_ = std::make_unique<Process>(std::vector<std::string>{program}, env);
    }

    Picture picture() const { return Picture{weston_->capture()}; }

    // The program's client area of `size` where weston shows one now, in a whole repaint, which
    // `where` (if given) accepts: remembered as where the client area is.
    std::optional<graphics::Surface> clientOfSize(graphics::SizeI size, const std::function<bool(const Client&)>& where = {}) {
        const auto p = weston_->wholeCapture();
        if (!p) return std::nullopt;
        auto shown = clientShown(*p, Weston::kWidth, Weston::kHeight, size);
        if (!shown) return std::nullopt;
        const Client c{shown->at.x, shown->at.y, shown->at.width, shown->at.height};
        if (where && !where(c)) return std::nullopt;
        client_ = c;
        return std::move(shown->pixels);
    }
    // The client area where it was found last, in a whole repaint.
    std::optional<graphics::Surface> clientThere() const {
        const auto p = weston_->wholeCapture();
        if (!p) return std::nullopt;
        return pixelsOf(*p, Weston::kWidth, {client_.x, client_.y, client_.width, client_.height});
    }
    // Waits for a client area of `size` (the window's first, or the one a resize or a move
    // brings); the bound is only for a window that never shows one.
    testing::AssertionResult shown(graphics::SizeI size = kDesignClientSize, const std::function<bool(const Client&)>& where = {}) {
        std::optional<graphics::Surface> f;
        if (waitUntil([&] { return (f = clientOfSize(size, where)).has_value(); })) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no client area of " << size.width << "x" << size.height
                                           << " showed where it was awaited; " << process_->errors();
    }
    // The same, and that first frame of that size is the verdict: every pixel below the strip as
    // the scene has it, else the first that is not, named.
    testing::AssertionResult showsScene(graphics::SizeI size, const std::function<bool(const Client&)>& where = {}) {
        std::optional<graphics::Surface> f;
        if (!waitUntil([&] { return (f = clientOfSize(size, where)).has_value(); })) return shown(size, where);
        if (const auto wrong = deviceSceneMismatch(*f, size.height - kPaintBoxHeight, 120))
            return testing::AssertionFailure() << "the " << size.width << "x" << size.height << " frame: " << *wrong;
        return testing::AssertionSuccess();
    }
    // Moves over a point of the paint area, whose report the label does not show: the first
    // frame the program draws after the move whose strip differs from the one shown before (not
    // one of its frame's looks) must show it, once weston shows that frame. (Started with
    // `trace`: the protocol log tells when.)
    testing::AssertionResult moveShows(const CirclePoint& p) {
        std::optional<graphics::Surface> f;
        if (!waitUntil([&] { return (f = clientThere()).has_value(); })) return testing::AssertionFailure() << "weston never held still";
        const graphics::Surface before = stripOf(*f, 120);
        const std::size_t from = process_->errors().size();
        weston_->movePointer(client_.x + p.x, client_.y + client_.height - kPaintBoxHeight + p.y);
        if (!waitUntil([&] {
                return frameShownSince(process_->errors(), from) && (f = clientThere()) && !samePixels(stripOf(*f, 120), before);
            })) {
            return testing::AssertionFailure() << "the label never changed, to \"" << utf8(p.report) << '"';
        }
        if (const auto wrong = captionMismatch(*f, p.report, 120)) return testing::AssertionFailure() << *wrong;
        return testing::AssertionSuccess();
    }
    testing::AssertionResult openBox(Client& c);
    // Whether the strip comes to show `caption`, whatever frames come before.
    bool comesToShow(std::u16string_view caption) {
        return waitUntil([&] {
            const auto f = clientThere();
            return f && !captionMismatch(*f, caption, 120);
        });
    }
    void click(int x, int y) {
        weston_->movePointer(x, y);
        weston_->xClient().button(1, true);
        weston_->xClient().button(1, false);
    }
    // The client's protocol log (started with `trace`) from `from` on, once `pattern` shows in
    // it: where the match ends; nullopt if it never does.
    std::optional<std::size_t> traced(const std::regex& pattern, std::size_t from) {
        std::optional<std::size_t> end;
        waitUntil([&] {
            const std::string trace = process_->errors();
            std::smatch m;
            if (from > trace.size() || !std::regex_search(trace.cbegin() + static_cast<std::ptrdiff_t>(from), trace.cend(), m, pattern)) {
                return false;
            }
            end = from + static_cast<std::size_t>(m.position(0) + m.length(0));
            return true;
        });
        return end;
    }
    // Waits until the compositor has told the client that its last frame is shown.
    bool lastFrameShown() {
        return waitUntil([&] {
            const std::string trace = process_->errors();
            const std::regex request(R"(-> wl_surface@\d+\.frame\(new id wl_callback@(\d+)\))");
            std::smatch last;
            for (auto it = std::sregex_iterator(trace.begin(), trace.end(), request); it != std::sregex_iterator(); ++it) {
                last = *it;
            }
            return !last.empty() &&
                   trace.find("wl_callback@" + last[1].str() + ".done(", static_cast<std::size_t>(last.position(0))) != std::string::npos;
        });
    }
    // Presses on (x, y) and drags by (dx, dy): the press asks the compositor for a grab (the
    // client's `request`: resize or move), and the drag begins once the compositor has it,
    // which it shows by taking the pointer from the client's surfaces. False if it never did.
    bool drag(int x, int y, int dx, int dy, const char* request) {
        const std::size_t before = process_->errors().size();
        weston_->movePointer(x, y);
        weston_->xClient().button(1, true);
        const bool grabbed = traced(std::regex(std::string(R"(-> xdg_toplevel@\d+\.)") + request +
                                               R"(\([^\n]*\n[\s\S]*?wl_pointer@\d+\.leave\()"), before).has_value();
        for (int i = 1; i <= 10; ++i) weston_->movePointer(x + dx * i / 10, y + dy * i / 10);
        weston_->xClient().button(1, false);
        park();
        return grabbed;
    }
    // Drags the window's bottom-right corner by (dx, dy): a resize the compositor drives.
    bool dragCorner(int dx, int dy) {
        const int x = client_.x + client_.width + 2, y = client_.y + client_.height + 2;
        // Onto the border from inside the window, as a hand does.
        weston_->movePointer(x - 10, y - 10);
        return drag(x, y, dx, dy, "resize");
    }
    // Drags the window by its title bar so that its client area's top-left lands on (x, y):
    // weston places new windows at random, and a resize needs room.
    bool dragWindowTo(int x, int y) { return drag(client_.x + 60, client_.y - 12, x - client_.x, y - client_.y, "move"); }
    // Weston draws the pointer into its output: out of the way where no window opens.
    void park() { weston_->movePointer(Weston::kWidth - 1, Weston::kHeight - 1); }

    std::unique_ptr<Weston> weston_;
    std::unique_ptr<Process> process_;
    Client client_;
};

// (What it shows is the desktops' suite's.)
TEST_F(WaylandTest, TheWindowCarriesItsTitleAndAppIdAndAnswersPings) {
    start(WAYLAND_PROGRAM, true);
    ASSERT_TRUE(shown());
    // A click makes weston ping the client, which answers.
    click(client_.x + 5, client_.y + client_.height - 5);
    const std::regex pong(R"(-> xdg_wm_base@\d+\.pong\(\d+\))");
    EXPECT_TRUE(waitUntil([&] { return std::regex_search(process_->errors(), pong); }));
    process_->kill(SIGTERM);
    process_->waitExit();
    const std::string trace = process_->errors();
    EXPECT_NE(trace.find("set_title(\"Form1\")"), std::string::npos);
    EXPECT_NE(trace.find("set_app_id(\"" REGION_DEMO_APP_ID "\")"), std::string::npos);
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(wl_surface@\d+\.set_buffer_scale\(1\))")));
    EXPECT_TRUE(std::regex_search(trace, std::regex(R"(wl_surface@\d+\.damage_buffer\()")));
}

// The theme is read after the first frame; the pointer coming in still gets its arrow.
TEST_F(WaylandTest, ThePointerEnteringGetsTheThemesArrow) {
    start(WAYLAND_PROGRAM, true);
    ASSERT_TRUE(shown());
    ASSERT_TRUE(moveShows(kLeft));
    process_->kill(SIGTERM);
    process_->waitExit();
    const std::string trace = process_->errors();
    std::smatch set;
    ASSERT_TRUE(std::regex_search(trace, set, std::regex(R"(-> wl_pointer@\d+\.set_cursor\(\d+, wl_surface@(\d+), \d+, \d+\))")))
        << "no cursor set on enter";
    // Its surface shows one of the cursor images, a small ARGB buffer.
    std::smatch attach;
    ASSERT_TRUE(std::regex_search(trace, attach, std::regex("-> wl_surface@" + set[1].str() + R"(\.attach\(wl_buffer@(\d+), 0, 0\))")));
    std::smatch made;
    ASSERT_TRUE(std::regex_search(trace, made, std::regex(R"(create_buffer\(new id wl_buffer@)" + attach[1].str() +
                                                          R"(, \d+, (\d+), (\d+), \d+, 0\))")));
    EXPECT_GT(std::stoi(made[1]), 0);
    EXPECT_LE(std::stoi(made[1]), 256);
    EXPECT_NE(trace.find("-> wl_surface@" + set[1].str() + ".commit()"), std::string::npos);
}

// The frames the trace shows the client committing on its window's surface with damage in the
// label's strip, from `from` on.
int stripFramesIn(const std::string& trace, std::size_t from) {
    std::smatch window;
    if (!std::regex_search(trace, window, std::regex(R"(get_xdg_surface\(new id xdg_surface@\d+, wl_surface@(\d+)\))"))) {
        return -1;
    }
    const std::string surface = "-> wl_surface@" + window[1].str() + ".";
    const std::regex damage(R"(damage_buffer\(-?\d+, (-?\d+), \d+, \d+\))");
    int frames = 0;
    bool inStrip = false;
    std::istringstream lines(trace.substr(std::min(from, trace.size())));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(surface);
        if (at == std::string::npos) continue;
        const std::string call = line.substr(at + surface.size());
        std::smatch m;
        if (std::regex_match(call, m, damage)) inStrip = inStrip || std::stoi(m[1]) < windowClientRect({284, 237}).y + kStripHeight;
        if (call == "commit()") {
            frames += inStrip ? 1 : 0;
            inStrip = false;
        }
    }
    return frames;
}

// (The captions of moves over the paint area are the desktops' suite's.)
TEST_F(WaylandTest, MovesOverTheStripAndOffTheWindowChangeNothing) {
    start(WAYLAND_PROGRAM, true);
    ASSERT_TRUE(shown());
    ASSERT_TRUE(moveShows(kLeft));
    // Over the strip, and out of the window: the label keeps the last move's text. Once the
    // last frame is shown, nothing holds a frame back: had those moves changed the label, its
    // frame would be committed as soon as the program has read them, which it has once it has
    // read the pointer leaving, and before it reads the next real change. That one's frame is
    // then the only one since that touches the strip.
    ASSERT_TRUE(lastFrameShown());
    const std::size_t mark = process_->errors().size();
    weston_->movePointer(client_.x + 200, client_.y + 10);
    // Out beside the window, on the side where the output has room.
    const int right = client_.x + client_.width + 40;
    weston_->movePointer(right < Weston::kWidth ? right : client_.x - 40, client_.y + 10);
    ASSERT_TRUE(traced(std::regex(R"(wl_pointer@\d+\.leave\()"), mark));
    EXPECT_TRUE(moveShows(kRight));
    EXPECT_EQ(stripFramesIn(process_->errors(), mark), 1) << process_->errors().substr(mark);
}

// Moves sent faster than any frame, in bursts of what a compositor holds for a client that is
// not reading at all: weston (libwayland-server 1.21) keeps a fixed buffer per client and cuts
// it off once the socket and that buffer are full, and when each move goes out on a write of
// its own, about 300 moves fill the socket's 212,992 bytes. So each burst survives however
// late the client gets the processor; a flood of thousands at once depends on that, not on
// the client alone.
constexpr int kMovesPerBurst = 200;

TEST_F(WaylandTest, AFloodOfMovesEndsWithTheLastPlace) {
    start(WAYLAND_PROGRAM);
    ASSERT_TRUE(shown());
    const int top = client_.y + client_.height - kPaintBoxHeight;
    x11test::Client& x = weston_->xClient();
    const int beyond = regions::kCircle2.x + regions::kCircle2.diameter;   // right of both circles
    // Each burst ends on a caption that none of its other moves gives (they cross the lens
    // and the space right of both circles), and that differs from where the one before
    // ended. Once it shows, the program has read the whole burst: the next one meets an empty
    // socket. (Moves over the left circle alone would show the left burst's caption before
    // its end, and the next burst would pile up behind what was still unread.)
    for (int burst = 0; burst < 15; ++burst) {
        SCOPED_TRACE("burst " + std::to_string(burst));
        const bool right = burst % 2 == 0;
        for (int i = 0; i < kMovesPerBurst; ++i) {
            const CirclePoint& end = right ? kRight : kLeft;
            const int px = i == kMovesPerBurst - 1 ? end.x : i % 2 == 0 ? kLens.x - i % 40 : beyond + 10 + i % 30;
            XTestFakeMotionEvent(x.display(), DefaultScreen(x.display()), client_.x + px, top + end.y, CurrentTime);
        }
        x.sync();
        // (The burst's other moves show other captions on the way.)
        ASSERT_TRUE(comesToShow(right ? kRight.report : kLeft.report)) << process_->errors();
    }
}

TEST_F(WaylandTest, ACompositorDrivenResizeMovesTheCirclesAndTheirHitAreas) {
    start(WAYLAND_PROGRAM, true);
    ASSERT_TRUE(shown());
    ASSERT_TRUE(dragWindowTo(20, 80));
    ASSERT_TRUE(shown(kDesignClientSize, [](const Client& c) { return c.x == 20 && c.y == 80; }));
    const Client before = client_;
    ASSERT_TRUE(dragCorner(60, 50));
    ASSERT_TRUE(showsScene({before.width + 60, before.height + 50}));
    EXPECT_EQ(client_.x, before.x);
    EXPECT_EQ(client_.y, before.y);
    // The old place of the right circle's lower part is now above it; the new one answers.
    EXPECT_TRUE(moveShows(kRight));
    // Lower than the paint area: its top goes negative.
    ASSERT_TRUE(dragCorner(-100, -120));
    ASSERT_TRUE(showsScene({before.width - 40, before.height - 70}));
    ASSERT_LT(client_.height, kPaintBoxHeight);
    EXPECT_TRUE(moveShows(kLens));
}

// Weston draws no frame: the program's own takes a resize from each edge and corner it grips
// (the line and the margin beyond it), the client area following by the drag's length. Where
// the right or bottom edge is dragged, the left and top stay. (Dragged by the left or top,
// weston moves the window only for the frames committed while its grab lasts: a drag quicker
// than the frames, of which only the newest configure is drawn, ends with the window placed
// by the last frame within it, so only the size is checked there.)
TEST_F(WaylandTest, EachEdgeAndCornerOfTheFrameResizesTheWindow) {
    start(WAYLAND_PROGRAM, true);
    ASSERT_TRUE(shown());
    ASSERT_TRUE(dragWindowTo(120, 120));
    ASSERT_TRUE(shown(kDesignClientSize, [](const Client& c) { return c.x == 120 && c.y == 120; }));
    struct Case {
        const char* what;
        int fx, fy;   // where on the window: -1 its left or top edge, 0 the middle, 1 its right or bottom edge
        int dx, dy;
    };
    // (The drags that keep the left and top come first: after a left or top drag, a frame of
    // its that weston takes late may still move the window under the next drag's check.)
    const Case cases[] = {
        {"right", 1, 0, 30, 0}, {"bottom", 0, 1, 0, 20}, {"bottom-right", 1, 1, -30, -20},
        {"left", -1, 0, -30, 0}, {"top", 0, -1, 0, -20}, {"top-left", -1, -1, 30, 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const Client before = client_;
        // Three pixels beyond the client area's edge: in the frame's line or margin (above it,
        // beyond the title bar).
        const int x = k.fx < 0 ? before.x - 3 : k.fx > 0 ? before.x + before.width + 2 : before.x + before.width / 2;
        const int y = k.fy < 0 ? before.y - 30 - 3 : k.fy > 0 ? before.y + before.height + 2 : before.y + before.height / 2;
        ASSERT_TRUE(drag(x, y, k.dx, k.dy, "resize"));
        const int width = before.width + (k.fx < 0 ? -k.dx : k.fx > 0 ? k.dx : 0);
        const int height = before.height + (k.fy < 0 ? -k.dy : k.fy > 0 ? k.dy : 0);
        ASSERT_TRUE(showsScene({width, height}));
        if (k.fx >= 0) {
            EXPECT_EQ(client_.x, before.x);
        }
        if (k.fy >= 0) {
            EXPECT_EQ(client_.y, before.y);
        }
    }
}

// A double click on the title bar does nothing: the window may not be maximised (no maximise
// button in the window definition), so the program never asks for it and keeps its size.
TEST_F(WaylandTest, ADoubleClickOnTheTitleBarDoesNothing) {
    start(WAYLAND_PROGRAM, true);
    ASSERT_TRUE(shown());
    const Client before = client_;
    const std::size_t mark = process_->errors().size();
    click(before.x + 60, before.y - 15);
    click(before.x + 60, before.y - 15);
    // Both presses reach the program (a release may go to the compositor's move that the first
    // began); a move over the paint area that changes the label then shows it has handled them.
    const std::regex press(R"(wl_pointer@\d+\.button\(\d+, \d+, 272, 1\))");
    ASSERT_TRUE(waitUntil([&] {
        const std::string t = process_->errors().substr(mark);
        return std::distance(std::sregex_iterator(t.begin(), t.end(), press), std::sregex_iterator()) >= 2;
    })) << "the program did not see both presses";
    ASSERT_TRUE(moveShows(kLeft));
    const std::string trace = process_->errors().substr(mark);
    EXPECT_EQ(trace.find("set_maximized"), std::string::npos) << trace;
    park();
    EXPECT_TRUE(shown({before.width, before.height}));
}

TEST_F(WaylandTest, ClosingFromTheDecorationEndsWithCodeZero) {
    start(WAYLAND_PROGRAM);
    ASSERT_TRUE(shown());
    // The close button sits at the right end of the title bar above the client area.
    click(client_.x + client_.width - 16, client_.y - 12);
    EXPECT_EQ(process_->waitExit(), 0) << process_->errors();
    EXPECT_EQ(process_->errors(), "");
}

TEST_F(WaylandTest, KillingTheCompositorEndsTheProgramWithCodeOne) {
    start(WAYLAND_PROGRAM);
    ASSERT_TRUE(shown());
    weston_->kill(SIGKILL);
    // It ends by itself: a generous bound, for the sanitizer build on a loaded machine.
    const auto code = process_->waitExit(Millis(10000));
    ASSERT_TRUE(code) << "still running 10 s after the compositor went";
    EXPECT_EQ(code, 1) << process_->errors();   // a signal (a core) would read 128 + n
    const std::string errors = process_->errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("lost the connection to the Wayland compositor"), std::string::npos) << errors;
}

TEST_F(WaylandTest, ASoakOfRepaintsLeavesMemoryFlatAndReusesTheBuffers) {
    start(WAYLAND_PROGRAM, true);
    ASSERT_TRUE(shown());
    // Each round changes the label twice: two frames through the buffers, each waiting for
    // the compositor's frame callback.
    auto soak = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            ASSERT_TRUE(moveShows(kLeft));
            ASSERT_TRUE(moveShows(kRight));
            (void)process_->errors();   // drains the trace, which would block the program on a full pipe
        }
    };
    EXPECT_TRUE(testsupport::leavesMemoryFlat(process_->pid(), [&] { soak(10); }, [&] { soak(100); }));
    // Two hundred frames from a handful of buffers of the client's size, none made per frame.
    const std::string trace = process_->errors();
    const graphics::SizeI size = windowSurface({284, 237});
    const std::regex frameBuffer("create_buffer\\(new id wl_buffer@\\d+, \\d+, " + std::to_string(size.width) + ", " +
                                 std::to_string(size.height) + ", ");
    const auto made = std::distance(std::sregex_iterator(trace.begin(), trace.end(), frameBuffer), std::sregex_iterator());
    EXPECT_GE(made, 2);
    EXPECT_LE(made, 4);
}

// The driver's window of `size`, found by its pattern wherever weston put it.
std::optional<Client> findPattern(const Picture& p, graphics::SizeI size = {284, 237}) {
    const int w = size.width, h = size.height;
    const std::uint32_t first = testsupport::framePixel(w, h, 0, 0), last = testsupport::framePixel(w, h, w - 1, h - 1);
    for (int y = 0; y + h - 1 < p.height; ++y) {
        for (int x = 0; x + w - 1 < p.width; ++x) {
            if (p.at(x, y) == first && p.at(x + w - 1, y + h - 1) == last &&
                p.at(x + 100, y + 100) == testsupport::framePixel(w, h, 100, 100)) {
                return Client{x, y, w, h};
            }
        }
    }
    return std::nullopt;
}

TEST_F(WaylandTest, ASoakOfResizesLeavesMemoryFlat) {
    start(WAYLAND_DRIVER, true);
    ASSERT_TRUE(process_->waitForLine("expose")) << process_->errors();
    ASSERT_TRUE(waitUntil([&] { auto c = findPattern(picture()); if (c) client_ = *c; return c.has_value(); }));
    constexpr int kX = 20, kY = 80;
    // The driver's pattern at its size where the drag put the window.
    auto shownAt = [&](int width, int height) {
        return waitUntil([&] {
            const auto c = findPattern(picture(), {width, height});
            return c && c->x == kX && c->y == kY;
        });
    };
    ASSERT_TRUE(dragWindowTo(kX, kY));
    ASSERT_TRUE(shownAt(client_.width, client_.height));
    client_.x = kX;
    client_.y = kY;
    // A drag of the corner ends at the size it started from and the drag's length: the driver
    // reports that size and shows it.
    auto resize = [&](int dx, int dy) {
        const int width = client_.width + dx, height = client_.height + dy;
        if (!dragCorner(dx, dy)) return false;
        const std::string size = "resize " + std::to_string(width) + " " + std::to_string(height);
        if (process_->waitForLine(size) != size) return false;
        client_.width = width;
        client_.height = height;
        return shownAt(width, height);
    };
    auto cycle = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            ASSERT_TRUE(resize(60, 50)) << client_.width << " x " << client_.height;
            ASSERT_TRUE(resize(-60, -50)) << client_.width << " x " << client_.height;
        }
    };
    EXPECT_TRUE(testsupport::leavesMemoryFlat(process_->pid(), [&] { cycle(2); }, [&] { cycle(10); }));
    // And the last size is on screen, whole.
    ASSERT_TRUE(waitUntil([&] {
        const Picture p = picture();
        return p.at(client_.x + client_.width - 1, client_.y + client_.height - 1) ==
               testsupport::framePixel(client_.width, client_.height, client_.width - 1, client_.height - 1);
    }));
}

// The driver's window found on screen and its error box up (a right click), drawn.
testing::AssertionResult WaylandTest::openBox(Client& c) {
    if (!process_->waitForLine("expose")) return testing::AssertionFailure() << "no expose: " << process_->errors();
    if (!waitUntil([&] { auto found = findPattern(picture()); if (found) c = *found; return found.has_value(); }))
        return testing::AssertionFailure() << "the driver's pattern never showed";
    weston_->movePointer(c.x + 100, c.y + 100);
    if (!process_->waitForLine("move 100 100")) return testing::AssertionFailure() << "no move";
    weston_->xClient().button(3, true);
    weston_->xClient().button(3, false);
    if (!process_->waitForLine("button 2 press")) return testing::AssertionFailure() << "no press";
    // The box shows our own drawing: its OK button's border, 75 pixels of it on one row.
    const bool drawn = waitUntil([&] {
        const Picture p = picture();
        for (int y = 0; y < p.height; ++y) {
            int run = 0;
            for (int x = 0; x < p.width; ++x) {
                run = p.at(x, y) == 0xFFADADADu ? run + 1 : 0;
                if (run == 75) return true;
            }
        }
        return false;
    });
    return drawn ? testing::AssertionSuccess() : testing::AssertionFailure() << "the box never showed";
}

// Ctrl+Q and Ctrl+W close the window with exit code 0 under a real compositor, through the
// keymap weston sends and the modifiers it reports. Weston takes its keymap from the X server
// it is nested in once, as it starts, so the layouts where Q and W sit elsewhere are the
// compositor for tests' rows. Escape, and the letter without Ctrl, do nothing.
TEST_F(WaylandTest, CtrlQAndCtrlWCloseTheWindow) {
    for (const char* letter : {"q", "w"}) {
        SCOPED_TRACE(std::string("Ctrl+") + letter);
        start(WAYLAND_PROGRAM, true);
        ASSERT_TRUE(shown());
        // Clicked, the window takes the keyboard: on its title bar, whose surface weston gives
        // the keyboard to, not to the window's own.
        click(client_.x + 60, client_.y - 12);
        x11test::Client& c = weston_->xClient();
        c.key("Escape");
        c.key(letter);
        ASSERT_TRUE(moveShows(kLeft)) << "closed by a key that is no shortcut";
        c.key(letter, "Control_L");
        EXPECT_EQ(process_->waitExit(), 0) << process_->errors();
        process_.reset();
        // The next window is not to be taken for this one, which weston shows a while yet.
        ASSERT_TRUE(waitUntil([&] {
            const auto p = weston_->wholeCapture();
            return p && !clientShown(*p, Weston::kWidth, Weston::kHeight, kDesignClientSize);
        })) << "the window stays on the screen after its program ended";
    }
}

TEST_F(WaylandTest, TheErrorBoxIsAChildToplevelAndModal) {
    start(WAYLAND_DRIVER, true);
    Client c;
    ASSERT_TRUE(openBox(c));
    // Input to the main window while the box is up goes nowhere.
    weston_->movePointer(c.x + 50, c.y + 60);
    weston_->xClient().button(1, true);
    weston_->xClient().button(1, false);
    weston_->xClient().key("Return");
    ASSERT_TRUE(process_->waitForLine("dismissed")) << process_->errors();
    weston_->movePointer(c.x + 20, c.y + 30);
    const auto line = process_->waitForLine("move");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "move 20 30 0") << "a move made while the box was up came through";
    process_->kill(SIGTERM);
    process_->waitExit();
    EXPECT_TRUE(std::regex_search(process_->errors(), std::regex(R"(set_parent\(xdg_toplevel@\d+\))")));
}

// After a loss every window goes in its own order; here the box's, then the main window's.
TEST_F(WaylandTest, LosingTheCompositorWhileTheBoxIsUpIsOneLineAndCodeOne) {
    start(WAYLAND_DRIVER);
    Client c;
    ASSERT_TRUE(openBox(c));
    weston_->kill(SIGKILL);
    const auto code = process_->waitExit(Millis(30000));
    ASSERT_TRUE(code) << process_->errors();
    EXPECT_EQ(*code, 1) << process_->errors();   // a signal would read 128 + n
    const std::string errors = process_->errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("lost the connection to the Wayland compositor"), std::string::npos) << errors;
}

TEST_F(WaylandTest, MovesAreMergedButNeverAcrossAButtonAndAPressKeepsThem) {
    start(WAYLAND_DRIVER);
    ASSERT_TRUE(process_->waitForLine("expose")) << process_->errors();
    Client c;
    ASSERT_TRUE(waitUntil([&] { auto found = findPattern(picture()); if (found) c = *found; return found.has_value(); }));
    weston_->movePointer(c.x + 10, c.y + 10);
    ASSERT_TRUE(process_->waitForLine("move 10 10"));
    x11test::Client& x = weston_->xClient();
    auto move = [&](int px, int py) { XTestFakeMotionEvent(x.display(), DefaultScreen(x.display()), c.x + px, c.y + py, CurrentTime); };
    // Two bursts, each within what the compositor holds for a client that is not reading.
    for (int i = 0; i < kMovesPerBurst; ++i) move(20 + i % 50, 20);
    move(30, 30);
    XTestFakeButtonEvent(x.display(), 1, True, CurrentTime);
    x.sync();
    std::vector<std::string> lines;
    while (auto line = process_->readLine()) {
        lines.push_back(*line);
        if (line->rfind("button 0 press", 0) == 0) break;
    }
    for (int i = 0; i < kMovesPerBurst; ++i) move(40 + i % 50, 40);
    // Held: moves outside the window still come, unclamped: to a corner of the output that
    // weston's placement left outside it.
    const bool topLeftFree = c.x > 2 || c.y > 2;
    const int outX = (topLeftFree ? 2 : Weston::kWidth - 3) - c.x, outY = (topLeftFree ? 2 : Weston::kHeight - 3) - c.y;
    const std::string out = std::to_string(outX) + " " + std::to_string(outY);
    move(outX, outY);
    XTestFakeButtonEvent(x.display(), 1, False, CurrentTime);
    x.sync();
    while (auto line = process_->readLine()) {
        lines.push_back(*line);
        if (line->rfind("button 0 release", 0) == 0) break;
    }
    const auto press = std::find(lines.begin(), lines.end(), "button 0 press 30 30");
    ASSERT_NE(press, lines.end());
    ASSERT_NE(press, lines.begin());
    EXPECT_EQ(*(press - 1), "move 30 30 0") << "the move before the press was merged across it";
    ASSERT_GE(lines.end() - press, 3);
    EXPECT_EQ(lines.back(), "button 0 release " + out);
    EXPECT_EQ(*(lines.end() - 2), "move " + out + " 8");   // the newest held move, ssLeft set
    // The moves sent at once come through as fewer events.
    const auto moves = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("move", 0) == 0; });
    EXPECT_LT(moves, 2 * kMovesPerBurst + 2) << moves;
}

TEST(WaylandStart, AForcedBackendThatCannotBeReachedIsOneLineAndCodeOne) {
    struct Case { const char* what; std::map<std::string, std::optional<std::string>> env; const char* says; };
    const Case cases[] = {
        {"wayland, no compositor", {{"REGION_DEMO_BACKEND", "wayland"}, {"WAYLAND_DISPLAY", "nowhere-987"},
                                    {"DISPLAY", ":986"}}, "Wayland compositor 'nowhere-987'"},
        {"x11, only a compositor named", {{"REGION_DEMO_BACKEND", "x11"}, {"WAYLAND_DISPLAY", "nowhere-987"},
                                          {"DISPLAY", std::nullopt}}, "no X display"},
        {"unknown name", {{"REGION_DEMO_BACKEND", "mir"}}, "wayland or x11"},
        {"neither", {{"REGION_DEMO_BACKEND", std::nullopt}, {"WAYLAND_DISPLAY", "nowhere-987"},
                     {"DISPLAY", std::nullopt}}, "and no X display"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Process program({WAYLAND_PROGRAM}, k.env);
        EXPECT_EQ(program.waitExit(), 1);
        const std::string errors = program.errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(errors.rfind("region-demo: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(k.says), std::string::npos) << errors;
    }
}

} // namespace
