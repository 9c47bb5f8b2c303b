// The whole program, build/region-demo, on private X servers, once without a window manager
// and once under openbox: what X11 alone shows of it (placement, the window's properties,
// keyboard layouts, the grab, the window's background, colour maps, shared memory, memory).
// What every desktop shows alike is tests/desktops' suite. Each check takes the first frame at
// the awaited size after the awaited input as its verdict.
#include <gtest/gtest.h>

#include "graphics/Surface.h"
#include "toolkit/TColor.h"

#include "support/Captions.h"
#include "support/CirclePoints.h"
#include "support/Pixels.h"
#include "Pictures.h"
#include "WindowManagerParam.h"
#include "WindowOnServer.h"
#include "X11Window.h"
#include "XTestSupport.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace testsupport;
using namespace x11test;
using graphics::SizeI;
using graphics::Surface;

constexpr graphics::ARGB kFace = ColorToARGB(clBtnFace);

// The caption the scene gives for the pointer over paint-area point (x, y), wherever it is.
std::u16string reportAt(int x, int y) { return reportOf(circlesAt(x, y, 0, 1.0)); }

const CirclePoint& kLeft = pointFor(reportOf({true, false}));
const CirclePoint& kRight = pointFor(reportOf({false, true}));
const CirclePoint& kLens = pointFor(reportOf({true, true}));
const CirclePoint& kOutside = pointFor(reportOf({false, false}));

// Where the window opens: centred on the screen by the outer size the program knew of.
class PlacementTest : public testing::TestWithParam<Manager>, protected WindowOnServer {
protected:
    // Starts the program until it is seen whether the manager's frame extents came before the
    // program's wait for them ended (else it centres without them, a little off centre, by
    // design): started again in the rare case that the watch began too late to see the order.
    // Nullopt if five starts never showed it.
    std::optional<bool> startPlaced(const std::map<std::string, std::optional<std::string>>& env) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            startOnServer(GetParam() == Manager::Openbox, {X11_PROGRAM}, env, "1024x768x24", {});
            if (HasFatalFailure()) return std::nullopt;
            if (!server_->managed()) return true;
            if (const auto inTime = placement_->extentsInTime(window_)) return inTime;
        }
        return std::nullopt;
    }

    void expectCentred(bool extentsInTime) {
        const auto g = client_->geometry(window_);
        long left = 0, right = 0, top = 0, bottom = 0;
        if (const auto extents = client_->property(window_, "_NET_FRAME_EXTENTS"); server_->managed()) {
            ASSERT_TRUE(extents && extents->items.size() == 4);
            left = extents->items[0], right = extents->items[1], top = extents->items[2], bottom = extents->items[3];
        }
        const long known = extentsInTime ? 1 : 0;
        if (!extentsInTime) std::printf("the manager's frame extents came after the program's wait\n");
        EXPECT_EQ(g.x - left, (1024 - (g.width + known * (left + right))) / 2);
        EXPECT_EQ(g.y - top, (768 - (g.height + known * (top + bottom))) / 2);
    }
};

// At GDK_SCALE=2 the window is the client size in twice the device pixels, centred by its outer
// size in them.
TEST_P(PlacementTest, OpensCentredAtItsSizeWithItsNameClassAndIcons) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "GDK_SCALE=" << scale);
        const std::optional<bool> inTime = startPlaced({{"GDK_SCALE", std::to_string(scale)}});
        if (HasFatalFailure()) return;
        ASSERT_TRUE(inTime) << "never saw whether the manager's extents came in time";
        const auto g = client_->geometry(window_);
        EXPECT_EQ(g.width, kDesignClientSize.width * scale);
        EXPECT_EQ(g.height, kDesignClientSize.height * scale);
        expectCentred(*inTime);

        EXPECT_EQ(client_->property(window_, "WM_NAME")->bytes, "Form1");
        EXPECT_EQ(client_->property(window_, "_NET_WM_NAME")->bytes, "Form1");
        // The program's name as instance, the application id as class (the desktop entry's
        // StartupWMClass).
        EXPECT_EQ(client_->property(window_, "WM_CLASS")->bytes,
                  std::string("region-demo\0" REGION_DEMO_APP_ID "\0", 12 + sizeof REGION_DEMO_APP_ID));
        const auto icon = client_->property(window_, "_NET_WM_ICON");
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->items.size(), 3u * 2 + 16 * 16 + 32 * 32 + 48 * 48);
    }
}

// The program through the desktops' X11 driver, at scale 1.
class ProgramTest : public testing::TestWithParam<Manager> {
protected:
    // Starts the program (`argv`, `env`) on a server of `options` and takes its first frame,
    // which must show the scene.
    void start(X11Window::Options options = {}, const std::map<std::string, std::optional<std::string>>& env = {},
               const std::vector<std::string>& argv = {X11_PROGRAM}) {
        window_.reset();
        options.managed = GetParam() == Manager::Openbox;
        window_ = std::make_unique<X11Window>(std::move(options));
        window_->start(argv, env);
        size_ = kDesignClientSize;
        shown_ = std::u16string(kFirstCaption);
        ASSERT_NE(window_->window(), None) << "no window; " << program().errors();
        ASSERT_TRUE(showsScene());
    }

    [[nodiscard]] Process& program() { return window_->program(); }
    [[nodiscard]] Client& client() { return window_->client(); }
    [[nodiscard]] int top() const { return size_.height - kPaintBoxHeight; }

    // The first frame at the awaited size that `fresh` takes (any, without it); a failure if
    // none comes within the bound.
    std::optional<Surface> awaitFrame(const std::function<bool(const Surface&)>& fresh = {}) {
        std::optional<Surface> f;
        if (waitUntil([&] { return (f = window_->frame(size_)) && (!fresh || fresh(*f)); })) {
            last_ = stripOf(*f, 120);
            return f;
        }
        ADD_FAILURE() << "no frame of " << size_.width << "x" << size_.height << " came; " << program().errors();
        return std::nullopt;
    }

    // The first frame at the awaited size (that `fresh` takes) shows the scene; its pixels are
    // kept in frame_.
    testing::AssertionResult showsScene(const std::function<bool(const Surface&)>& fresh = {}) {
        const auto f = awaitFrame(fresh);
        if (!f) return testing::AssertionFailure() << "no frame";
        frame_ = *f;
        if (const auto wrong = deviceSceneMismatch(*f, top(), 120)) return testing::AssertionFailure() << *wrong;
        return testing::AssertionSuccess();
    }

    // The pointer to paint-area point (x, y): the first frame whose strip differs from the last
    // one's shows the caption the scene gives there. A point whose caption shows already is
    // reached through one of another caption first, so that its own frame comes.
    testing::AssertionResult moveShows(int x, int y) {
        const std::u16string caption = reportAt(x, y);
        if (shown_ == caption) {
            for (const CirclePoint& k : kCirclePoints) {
                if (k.report == caption) continue;
                if (auto r = moveShows(k.x, k.y); !r) return r << " (passing through)";
                break;
            }
        }
        window_->move(x, y + top());
        const Surface before = last_;
        const auto f = awaitFrame([&](const Surface& next) { return !samePixels(stripOf(next, 120), before); });
        if (!f) return testing::AssertionFailure() << "the label never changed";
        frame_ = *f;
        shown_.reset();
        if (const auto wrong = captionMismatch(*f, caption, 120)) return testing::AssertionFailure() << *wrong;
        shown_ = caption;
        return testing::AssertionSuccess();
    }
    testing::AssertionResult moveShows(const CirclePoint& p) { return moveShows(p.x, p.y); }

    // Whether the label still shows `caption` once the program has handled everything sent so
    // far: a resize after it moves the paint area down, and the program's first frame at the
    // new size comes after it has handled, and painted, the events before.
    testing::AssertionResult keepsCaption(std::u16string_view caption) {
        size_.height += 20;
        window_->resize(size_.width, size_.height);
        if (auto r = showsScene(); !r) return r << " (after a resize)";
        if (const auto wrong = captionMismatch(frame_, caption, 120)) return testing::AssertionFailure() << *wrong;
        return testing::AssertionSuccess();
    }

    std::unique_ptr<X11Window> window_;
    SizeI size_ = kDesignClientSize;       // the client size awaited
    Surface frame_;                          // the last frame judged
    Surface last_;                           // its strip
    std::optional<std::u16string> shown_;   // its caption, once judged right
};

// Outside the window: the last caption stays.
TEST_P(ProgramTest, LeavingTheWindowKeepsTheCaption) {
    start();
    ASSERT_TRUE(moveShows(kLeft));
    for (const auto& [x, y] : {std::pair{-40, 50}, {400, 100}}) client().movePointer(window_->window(), x, y);
    EXPECT_TRUE(keepsCaption(kLeft.report));
}

// Ctrl+Q and Ctrl+W close the window as its frame's close does, with exit code 0, wherever the
// layout puts Q and W: pressed by the key that carries the letter in that layout (in French
// and Dvorak not the key of Q or W on a US keyboard). Escape, and Q or W without Ctrl, do
// nothing: the caption that a later move makes still comes.
TEST_P(ProgramTest, CtrlQAndCtrlWCloseTheWindowWhereverTheLayoutPutsThem) {
    struct Case { const char* layout; const char* variant; const char* letter; };
    const Case cases[] = {{"us", "", "q"}, {"us", "", "w"}, {"fr", "", "q"}, {"fr", "", "w"},
                          {"de", "dvorak", "q"}, {"de", "dvorak", "w"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.layout) + (*k.variant ? std::string(" ") + k.variant : "") + ", Ctrl+" + k.letter);
        X11Window::Options options;
        options.prepareServer = [&](Display* display) {
            Process setxkbmap({SETXKBMAP, "-display", DisplayString(display), "-layout", k.layout, "-variant", k.variant}, {});
            ASSERT_EQ(setxkbmap.waitExit(), 0) << setxkbmap.errors();
        };
        start(options);
        ASSERT_FALSE(HasFatalFailure());
        Client& c = client();
        c.movePointer(window_->window(), 10, 10);
        XSetInputFocus(c.display(), window_->window(), RevertToPointerRoot, CurrentTime);
        c.key("Escape");
        c.key(k.letter);
        ASSERT_TRUE(moveShows(kLeft)) << "closed by a key that is no shortcut";
        c.key(k.letter, "Control_L");
        EXPECT_EQ(program().waitExit(), 0) << program().errors();
        EXPECT_EQ(program().errors(), "");
    }
}

TEST_P(ProgramTest, WhileAButtonIsHeldMovesBeyondThePaintAreaStillReachIt) {
    start();
    ASSERT_TRUE(moveShows(kLeft));
    window_->button(true);
    // Over the strip and out of the window, unclamped: outside both circles.
    EXPECT_TRUE(moveShows(kLens.x, -10));
    EXPECT_TRUE(moveShows(kLeft));
    EXPECT_TRUE(moveShows(-20, kLeft.y));
    EXPECT_TRUE(moveShows(kRight));
    window_->button(false);
    // Released: the strip is not the paint area's any more.
    window_->move(kLens.x, 20);
    EXPECT_TRUE(keepsCaption(kRight.report));
}

TEST_P(ProgramTest, WhileTheProgramIsBusyTheAreaAGrowUncoversHasTheFormsColour) {
    // The window had no background, so until the frame for the new size came, a grow showed
    // whatever the server had there: during a drag, a strip of garbage at the growing edge.
    start();
    ASSERT_FALSE(HasFatalFailure());
    const Window w = window_->window();
    program().kill(SIGSTOP);
    size_ = {400, 330};
    window_->resize(size_.width, size_.height);
    ASSERT_TRUE(waitUntil([&] { return client().geometry(w).width == 400 && client().geometry(w).height == 330; }));
    const auto right = client().capture(w, 284, 0, 116, 330);
    const auto below = client().capture(w, 0, 237, 284, 93);
    program().kill(SIGCONT);
    EXPECT_EQ(right.size(), 116u * 330u);
    EXPECT_EQ(below.size(), 284u * 93u);
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](std::uint32_t p) { return p == kFace; }));
    EXPECT_TRUE(std::all_of(below.begin(), below.end(), [](std::uint32_t p) { return p == kFace; }));
    EXPECT_TRUE(showsScene()) << program().errors();
}

TEST_P(ProgramTest, AFloodOfMovesLeavesTheLastCaption) {
    start();
    ASSERT_TRUE(moveShows(kOutside));
    for (int i = 0; i < 5000; ++i) client().movePointer(window_->window(), 30 + i % 200, 60 + (i * 13) % 150, false);
    window_->move(kRight.x, kRight.y + top());
    EXPECT_TRUE(keepsCaption(kRight.report));
}

TEST_P(ProgramTest, OnAnEightBitPseudoColorDisplayTheSceneHasItsColours) {
    // Such displays used to show an all-black window. start() checks the scene's colours exactly.
    X11Window::Options options;
    options.screen = "2048x1536x8";
    start(options);
    EXPECT_TRUE(moveShows(kLens));
    EXPECT_EQ(program().errors(), "");
}

TEST_P(ProgramTest, WithoutSharedMemoryThePixelsAreTheSame) {
    std::vector<Surface> shots;
    for (const char* noShm : {"0", "1"}) {
        SCOPED_TRACE(std::string("REGION_DEMO_NO_SHM=") + noShm);
        start({}, {{"REGION_DEMO_NO_SHM", noShm}});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(moveShows(kLens));
        shots.push_back(frame_);
        EXPECT_EQ(program().errors(), "");
    }
    EXPECT_TRUE(samePixels(shots[0], shots[1]));
}

TEST_P(ProgramTest, ShrinkingAfterAHugeSizeGivesTheMemoryBack) {
    // The frame's pixels used to keep the capacity of the largest size the window ever had.
    start();
    ASSERT_FALSE(HasFatalFailure());
    const long before = residentKiB(program().pid());
    client().resize(window_->window(), 4000, 3000);   // 48 MB of pixels, beyond the screen
    client().sync();
    ASSERT_TRUE(waitUntil([&] { return residentKiB(program().pid()) - before > 30 * 1024; }))
        << "the huge frame was never made";
    // What the server keeps of the huge frame at the design size is the top of its white client
    // area, the label alone on it: not the program's frame for this size, which has circles.
    client().resize(window_->window(), 284, 237);
    ASSERT_TRUE(showsScene([](const Surface& f) {
        return std::any_of(f.pixels().begin() + static_cast<std::ptrdiff_t>(kStripHeight * f.width()), f.pixels().end(),
                           [](graphics::ARGB p) { return p != kWhite; });
    }));
#ifndef X11_TESTS_SANITIZED
    // The sanitizers' allocator keeps freed memory in quarantine, so only the plain build says.
    EXPECT_TRUE(waitUntil([&] { return residentKiB(program().pid()) - before < 8 * 1024; }))
        << before << " KiB before, " << residentKiB(program().pid()) << " KiB after";
#endif
    window_->close();
    EXPECT_EQ(program().waitExit(), 0) << program().errors();
}

TEST_P(ProgramTest, AFrameBeyondItsMemoryIsReportedAndSmallerSizesStillPaint) {
    // A failed frame allocation used to leave the frame claiming the huge size over its old
    // pixels: once the error box was dismissed the next paint wrote past them and crashed.
#ifdef X11_TESTS_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#endif
    // 700 MB of address space: the program runs, a 16384 x 16384 frame (1 GiB) cannot be had.
    start({}, {}, {"/bin/sh", "-c", "ulimit -v 700000 && exec \"$0\"", X11_PROGRAM});
    ASSERT_FALSE(HasFatalFailure());
    const Window w = window_->window();
    client().resize(w, 16384, 16384);
    client().sync();
    Window box = None;
    ASSERT_TRUE(waitUntil([&] {
        box = client().findTransientFor(w, {}).value_or(None);
        return box != None;
    })) << program().errors();
    if (GetParam() == Manager::Openbox) client().sendToRoot(box, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
    else client().sendProtocol(box, "WM_DELETE_WINDOW");
    ASSERT_TRUE(waitUntil([&] { return !client().findTransientFor(w, {}); })) << program().errors();

    size_ = {300, 250};
    window_->resize(size_.width, size_.height);
    ASSERT_TRUE(showsScene()) << program().errors();
    EXPECT_TRUE(moveShows(kLeft));
    window_->close();
    EXPECT_EQ(program().waitExit(), 0) << program().errors();
}

TEST(ProgramHugeWindow, BeyondTheLargestFrameTheClientAreaHasTheFormsColour) {
    // At 32767 x 32767 the frame stops at 16384 a side; the rest used to stay undefined
    // (black), and a shared segment as large as the frame doubled the memory.
    constexpr int kFrameSide = graphics::Surface::kMaxDimension, kSide = 32767;
    XServer server(false);   // no manager: it would keep the window from moving off the screen
    Client client(server.display());
    Process program({X11_PROGRAM}, {{"DISPLAY", server.display()}});
    const auto window = client.findWindow(program.pid());
    ASSERT_TRUE(window) << program.errors();
    client.resize(*window, kSide, kSide);
    // Parts of the window brought onto the screen, each checked against what it must show.
    struct Case { const char* what; int x, y; };
    const Case cases[] = {{"the seam at the frame's corner", kFrameSide - 100, kFrameSide - 100},
                          {"the far corner", kSide - 200, kSide - 200},
                          {"right of the frame", kFrameSide + 5000, 3000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        XMoveWindow(client.display(), *window, -k.x, -k.y);
        client.sync();
        std::uint32_t wrong = 0;
        const bool shown = waitUntil([&] {
            const auto pixels = client.capture(*window, k.x, k.y, 200, 200);
            if (pixels.size() != 200u * 200u) return false;
            for (int y = 0; y < 200; ++y) {
                for (int x = 0; x < 200; ++x) {
                    const bool inFrame = k.x + x < kFrameSide && k.y + y < kFrameSide;
                    // Inside, the paint area's white right of the circles.
                    const std::uint32_t want = inFrame ? kWhite : kFace;
                    if (pixels[static_cast<std::size_t>(y * 200 + x)] != want) {
                        wrong = pixels[static_cast<std::size_t>(y * 200 + x)];
                        return false;
                    }
                }
            }
            return true;
        }, Millis(60000));
        EXPECT_TRUE(shown) << hex(wrong);
    }
#ifndef X11_TESTS_SANITIZED
    const long peakMiB = peakResidentKiB(program.pid()) / 1024;
    EXPECT_LT(peakMiB, 1536) << "the frame alone is 1024 MiB";
#endif
    program.kill(SIGTERM);
    EXPECT_TRUE(program.waitExit(Millis(30000)));
}

INSTANTIATE_TEST_SUITE_P(X11, PlacementTest, testing::Values(Manager::Bare, Manager::Openbox), managerName);
INSTANTIATE_TEST_SUITE_P(X11, ProgramTest, testing::Values(Manager::Bare, Manager::Openbox), managerName);

} // namespace
