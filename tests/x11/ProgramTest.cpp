// The whole program, build/region-demo, on private X servers, once without a window manager
// and once under openbox: what a user sees and does.
#include <gtest/gtest.h>

#include "graphics/Surface.h"
#include "toolkit/TextEngine.h"

#include "support/CirclePoints.h"
#include "Pictures.h"
#include "WindowManagerParam.h"
#include "WindowOnServer.h"
#include "XTestSupport.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <csignal>
#include <cmath>
#include <cstdint>

namespace {

using namespace testsupport;
using namespace x11test;

// What the label's caption must look like in the strip, whatever lies beneath it (white,
// the form's face where the label's old bounds were erased, or a circle reaching into the
// strip): where its font, at the label's place, covers a pixel mostly, the pixel is dark;
// where it covers nothing, the pixel is light (every colour of the scene is); the
// anti-aliased edges in between are free.
enum class Ink : std::uint8_t { Clear, Solid, Edge };

bool isDark(std::uint32_t p) {
    return std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}) <= 0x50u;
}

// At a device scale the same font at that many times its pixel size, from the device pixel
// of the label's place.
std::vector<Ink> inkOf(std::u16string_view caption, int width, int scale = 1) {
    graphics::Surface s(width, kStripHeight * scale, kWhite);
    const auto& face = toolkit::TextEngine::instance().face({"Courier New", -13 * scale, toolkit::FontCharset::Ansi});
    face.draw(s, s.bounds(), {17 * scale, 11 * scale}, caption, 0xFF000000);
    std::vector<Ink> ink(s.pixels().size());
    std::transform(s.pixels().begin(), s.pixels().end(), ink.begin(), [](std::uint32_t p) {
        const std::uint32_t level = (p >> 8) & 0xFFu;  // 255 - coverage, on white
        return level == 0xFF ? Ink::Clear : level <= 0x40 ? Ink::Solid : Ink::Edge;
    });
    return ink;
}

bool matches(const std::vector<std::uint32_t>& strip, const std::vector<Ink>& ink) {
    if (strip.size() != ink.size()) return false;
    for (std::size_t i = 0; i < strip.size(); ++i) {
        if ((ink[i] == Ink::Solid && !isDark(strip[i])) || (ink[i] == Ink::Clear && isDark(strip[i]))) return false;
    }
    return true;
}

class ProgramTest : public testing::TestWithParam<Manager>, protected WindowOnServer {
protected:
    void start(std::map<std::string, std::optional<std::string>> env = {},
               std::vector<std::string> argv = {X11_PROGRAM}, const std::string& screen = "1024x768x24",
               const std::vector<std::string>& serverOptions = {}) {
        startOnServer(GetParam() == Manager::Openbox, argv, std::move(env), screen, serverOptions);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(showsScene()) << process_->errors();
    }

    [[nodiscard]] int width() const { return client_->geometry(window_).width; }
    [[nodiscard]] int paintBoxTop() const { return client_->geometry(window_).height - kPaintBoxHeight; }

    // Waits for the scene; failing, says which pixel differed last and what it should be.
    testing::AssertionResult showsScene() {
        std::optional<std::string> mismatch;
        if (waitUntil([&] { return !(mismatch = sceneMismatchOn(*client_, window_)); })) return testing::AssertionSuccess();
        return testing::AssertionFailure() << *mismatch;
    }

    std::vector<std::uint32_t> strip() const { return client_->capture(window_, 0, 0, width(), kStripHeight); }
    bool showsCaption(std::u16string_view caption) {
        const auto wanted = inkOf(caption, width());
        return waitUntil([&] { return matches(strip(), wanted); });
    }
    // Moves to a point of the paint area and waits for `caption` on screen.
    bool moveShows(int x, int y, std::u16string_view caption) {
        client_->movePointer(window_, x, y + paintBoxTop());
        return showsCaption(caption);
    }

    // Whether the label still shows `caption` once the program has handled everything sent
    // so far: a resize after it moves the paint area down, and the scene at its new place
    // proves the events before it were handled, and painted, first.
    bool keepsCaption(std::u16string_view caption) {
        const auto g = client_->geometry(window_);
        client_->resize(window_, g.width, g.height + 20);
        if (!waitUntil([&] { return client_->geometry(window_).height == g.height + 20 && sceneShown(*client_, window_); })) {
            ADD_FAILURE() << "the resize was never painted";
            return false;
        }
        return matches(strip(), inkOf(caption, width()));
    }

    // Starts the program until it is seen whether the manager's frame extents came before the
    // program's wait for them ended (else it centres without them, a little off centre, by
    // design): started again in the rare case that the watch began too late to see the order.
    // Nullopt if five starts never showed it.
    std::optional<bool> startPlaced(const std::map<std::string, std::optional<std::string>>& env = {}) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            startOnServer(GetParam() == Manager::Openbox, {X11_PROGRAM}, env, "1024x768x24", {});
            if (HasFatalFailure()) return std::nullopt;
            if (!server_->managed()) return true;
            if (const auto inTime = placement_->extentsInTime(window_)) return inTime;
        }
        return std::nullopt;
    }

    // The window's frame is centred on the screen by the outer size the program knew of.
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

TEST_P(ProgramTest, OpensCentredWithTheSceneAndTheLabelsFirstCaption) {
    const std::optional<bool> inTime = startPlaced();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(inTime) << "never saw whether the manager's extents came in time";
    ASSERT_TRUE(showsScene()) << process_->errors();
    const auto g = client_->geometry(window_);
    EXPECT_EQ(g.width, 284);
    EXPECT_EQ(g.height, 237);
    expectCentred(*inTime);

    EXPECT_EQ(client_->property(window_, "WM_NAME")->bytes, "Form1");
    EXPECT_EQ(client_->property(window_, "_NET_WM_NAME")->bytes, "Form1");
    // The program's name as instance, the application id as class (the desktop entry's
    // StartupWMClass).
    EXPECT_EQ(client_->property(window_, "WM_CLASS")->bytes, std::string("region-demo\0" REGION_DEMO_APP_ID "\0", 12 + sizeof REGION_DEMO_APP_ID));
    const auto icon = client_->property(window_, "_NET_WM_ICON");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->items.size(), 3u * 2 + 16 * 16 + 32 * 32 + 48 * 48);

    const auto ink = inkOf(u"Label1", 284);
    ASSERT_GT(std::count(ink.begin(), ink.end(), Ink::Solid), 20) << "the caption's font has solid stems";
    EXPECT_TRUE(showsCaption(u"Label1"));
}

TEST_P(ProgramTest, TheLabelTellsWhichCirclesHoldThePointer) {
    start();
    for (const testsupport::CirclePoint& k : testsupport::kCirclePoints) {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        EXPECT_TRUE(moveShows(k.x, k.y, k.report));
    }
    // Over the strip, over the label and out of the window: the last caption stays.
    ASSERT_TRUE(moveShows(60, 95, u" Region1"));
    for (const auto& [x, y] : {std::pair{150, 15}, {20, 15}, {-40, 50}, {400, 100}}) {
        client_->movePointer(window_, x, y);
    }
    EXPECT_TRUE(keepsCaption(u" Region1"));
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
        const auto layout = [&](Display* display) {
            Process setxkbmap({SETXKBMAP, "-display", DisplayString(display), "-layout", k.layout, "-variant", k.variant}, {});
            ASSERT_EQ(setxkbmap.waitExit(), 0) << setxkbmap.errors();
        };
        startOnServer(GetParam() == Manager::Openbox, {X11_PROGRAM}, {}, "1024x768x24", {}, layout);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(showsScene()) << process_->errors();
        Client& c = *client_;
        c.movePointer(window_, 10, 10);
        XSetInputFocus(c.display(), window_, RevertToPointerRoot, CurrentTime);
        c.key("Escape");
        c.key(k.letter);
        ASSERT_TRUE(moveShows(60, 95, u" Region1")) << "closed by a key that is no shortcut";
        c.key(k.letter, "Control_L");
        EXPECT_EQ(process_->waitExit(), 0) << process_->errors();
        EXPECT_EQ(process_->errors(), "");
    }
}

TEST_P(ProgramTest, WhileAButtonIsHeldMovesBeyondThePaintAreaStillReachIt) {
    start();
    ASSERT_TRUE(moveShows(60, 95, u" Region1"));
    client_->button(1, true);
    // Over the strip and out of the window, unclamped: outside both circles.
    EXPECT_TRUE(moveShows(140, -10, u""));
    EXPECT_TRUE(moveShows(60, 95, u" Region1"));
    EXPECT_TRUE(moveShows(-20, 95, u""));
    EXPECT_TRUE(moveShows(220, 95, u" Region2"));
    client_->button(1, false);
    // Released: the strip is not the paint area's any more.
    client_->movePointer(window_, 140, 20);
    EXPECT_TRUE(keepsCaption(u" Region2"));
}

TEST_P(ProgramTest, ResizingMovesTheCirclesAndTheirHitAreasWithThePaintArea) {
    start();
    struct Case { const char* what; int width, height; };
    const Case cases[] = {{"taller", 284, 300}, {"shorter", 284, 180}, {"wider", 420, 237}, {"lower than the paint area", 284, 150}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        client_->resize(window_, k.width, k.height);
        ASSERT_TRUE(waitUntil([&] { return client_->geometry(window_).height == k.height && client_->geometry(window_).width == k.width; }));
        EXPECT_TRUE(showsScene());
        EXPECT_TRUE(moveShows(60, 95, u" Region1"));
        EXPECT_TRUE(moveShows(220, 95, u" Region2"));
        EXPECT_TRUE(moveShows(140, 95, u" Region1 Region2"));
        EXPECT_TRUE(moveShows(250, 95, u""));
    }
}

TEST_P(ProgramTest, WhileTheProgramIsBusyTheAreaAGrowUncoversHasTheFormsColour) {
    // The window had no background, so until the frame for the new size came, a grow showed
    // whatever the server had there: during a drag, a strip of garbage at the growing edge.
    constexpr std::uint32_t kFace = 0xFFF0F0F0;
    start();
    process_->kill(SIGSTOP);
    client_->resize(window_, 400, 330);
    ASSERT_TRUE(waitUntil([&] { return client_->geometry(window_).width == 400 && client_->geometry(window_).height == 330; }));
    const auto right = client_->capture(window_, 284, 0, 116, 330);
    const auto below = client_->capture(window_, 0, 237, 284, 93);
    process_->kill(SIGCONT);
    EXPECT_EQ(right.size(), 116u * 330u);
    EXPECT_EQ(below.size(), 284u * 93u);
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](std::uint32_t p) { return p == kFace; }));
    EXPECT_TRUE(std::all_of(below.begin(), below.end(), [](std::uint32_t p) { return p == kFace; }));
    EXPECT_TRUE(showsScene()) << process_->errors();
}

TEST_P(ProgramTest, AFloodOfMovesLeavesTheLastCaption) {
    start();
    ASSERT_TRUE(moveShows(20, 95, u""));
    for (int i = 0; i < 5000; ++i) client_->movePointer(window_, 30 + i % 200, 60 + (i * 13) % 150, false);
    // Generous: a check against falling behind, not a measure of the lag.
    EXPECT_TRUE(moveShows(220, 95, u" Region2"));
}

TEST_P(ProgramTest, OnAnEightBitPseudoColorDisplayTheSceneHasItsColours) {
    // Such displays used to show an all-black window. start() checks the scene's colours exactly.
    start({}, {X11_PROGRAM}, "1024x768x8");
    EXPECT_TRUE(moveShows(140, 95, u" Region1 Region2"));
    EXPECT_EQ(process_->errors(), "");
}

TEST_P(ProgramTest, WithoutSharedMemoryThePixelsAreTheSame) {
    std::vector<std::vector<std::uint32_t>> shots;
    for (const char* noShm : {"0", "1"}) {
        SCOPED_TRACE(std::string("REGION_DEMO_NO_SHM=") + noShm);
        start({{"REGION_DEMO_NO_SHM", noShm}});
        ASSERT_TRUE(moveShows(140, 95, u" Region1 Region2"));
        shots.push_back(client_->capture(window_, 0, 0, 284, 237));
        EXPECT_EQ(process_->errors(), "");
    }
    EXPECT_TRUE(shots[0] == shots[1]);
}

TEST_P(ProgramTest, ShrinkingAfterAHugeSizeGivesTheMemoryBack) {
    // The frame's pixels used to keep the capacity of the largest size the window ever had.
    start();
    const long before = residentKiB(process_->pid());
    client_->resize(window_, 4000, 3000);   // 48 MB of pixels, beyond the screen
    client_->sync();
    ASSERT_TRUE(waitUntil([&] { return residentKiB(process_->pid()) - before > 30 * 1024; }))
        << "the huge frame was never made";
    client_->resize(window_, 284, 237);
    ASSERT_TRUE(showsScene());
#ifndef X11_TESTS_SANITIZED
    // The sanitizers' allocator keeps freed memory in quarantine, so only the plain build says.
    EXPECT_TRUE(waitUntil([&] { return residentKiB(process_->pid()) - before < 8 * 1024; }))
        << before << " KiB before, " << residentKiB(process_->pid()) << " KiB after";
#endif
    client_->sendProtocol(window_, "WM_DELETE_WINDOW");
    EXPECT_EQ(process_->waitExit(), 0) << process_->errors();
}

TEST_P(ProgramTest, AFrameBeyondItsMemoryIsReportedAndSmallerSizesStillPaint) {
    // A failed frame allocation used to leave the frame claiming the huge size over its old
    // pixels: once the error box was dismissed the next paint wrote past them and crashed.
#ifdef X11_TESTS_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve far more address space than the limit allows";
#endif
    // 700 MB of address space: the program runs, a 16384 x 16384 frame (1 GiB) cannot be had.
    start({}, {"/bin/sh", "-c", "ulimit -v 700000 && exec \"$0\"", X11_PROGRAM});
    client_->resize(window_, 16384, 16384);
    client_->sync();
    Window box = None;
    ASSERT_TRUE(waitUntil([&] {
        box = client_->findTransientFor(window_, {}).value_or(None);
        return box != None;
    })) << process_->errors();
    if (server_->managed()) client_->sendToRoot(box, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
    else client_->sendProtocol(box, "WM_DELETE_WINDOW");
    ASSERT_TRUE(waitUntil([&] { return !client_->findTransientFor(window_, {}); })) << process_->errors();

    client_->resize(window_, 300, 250);
    ASSERT_TRUE(showsScene()) << process_->errors();
    EXPECT_TRUE(moveShows(60, 95, u" Region1"));
    client_->sendProtocol(window_, "WM_DELETE_WINDOW");
    EXPECT_EQ(process_->waitExit(), 0) << process_->errors();
}

TEST(ProgramHugeWindow, BeyondTheLargestFrameTheClientAreaHasTheFormsColour) {
    // At 32767 x 32767 the frame stops at 16384 a side; the rest used to stay undefined
    // (black), and a shared segment as large as the frame doubled the memory.
    constexpr std::uint32_t kFace = 0xFFF0F0F0;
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
        EXPECT_TRUE(shown) << std::hex << "0x" << wrong;
    }
#ifndef X11_TESTS_SANITIZED
    const long peakMiB = peakResidentKiB(program.pid()) / 1024;
    EXPECT_LT(peakMiB, 1536) << "the frame alone is 1024 MiB";
#endif
    program.kill(SIGTERM);
    EXPECT_TRUE(program.waitExit(Millis(30000)));
}

} // namespace

// With GDK_SCALE=2 the window is the client size in twice the device pixels, centred by its
// outer size in them, and everything is drawn at scale 2: every device pixel of the paint
// area is pure white, light blue or green as the circles' rule says (a disc of diameter 300,
// no blended rim), the caption's glyphs come from the font at 26 pixels, and the pointer over
// the first and last coloured device pixels of rows across both discs, and the white ones
// beside them, gives the caption those pixels' colours say.
TEST_P(ProgramTest, AtGdkScaleTwoEveryDevicePixelIsDrawnAndTested) {
    constexpr int s = 2;
    const std::optional<bool> inTime = startPlaced({{"GDK_SCALE", "2"}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(inTime) << "never saw whether the manager's extents came in time";
    const auto g = client_->geometry(window_);
    ASSERT_EQ(g.width, 284 * s);
    ASSERT_EQ(g.height, 237 * s);
    expectCentred(*inTime);

    const int paintTop = g.height - kPaintBoxHeight * s;
    const int from = kStripHeight * s;
    int green = 0;
    const auto exact = [&] {
        const auto pixels = client_->capture(window_, 0, from, g.width, g.height - from);
        green = 0;
        for (int y = from; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>((y - from) * g.width + x)];
                if (p != colourOf(circlesAt(x, y, paintTop / s, s))) return false;
                green += p == kGreen ? 1 : 0;
            }
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(exact)) << "the scene at scale 2, exact at every device pixel; " << process_->errors();
    EXPECT_NEAR(green, 70686, 350);
    const auto strip = [&] { return client_->capture(window_, 0, 0, g.width, from); };
    const auto shows = [&](std::u16string_view caption) {
        const auto wanted = inkOf(caption, g.width, s);
        return waitUntil([&] { return matches(strip(), wanted); });
    };
    EXPECT_TRUE(shows(u"Label1"));
    const auto ink = inkOf(u"Label1", g.width, s);
    const auto rows = [](const std::vector<Ink>& k, int width) {
        int n = 0;
        for (std::size_t y = 0; y * static_cast<std::size_t>(width) < k.size(); ++y) {
            const auto row = k.begin() + static_cast<std::ptrdiff_t>(y * static_cast<std::size_t>(width));
            n += std::any_of(row, row + width, [](Ink i) { return i == Ink::Solid; }) ? 1 : 0;
        }
        return n;
    };
    EXPECT_GT(rows(ink, g.width), rows(inkOf(u"Label1", 284), 284) * 3 / 2) << "more ink rows than at scale 1";

    for (const int row : {paintTop + 95 * s, paintTop + 95 * s - 101, paintTop + 95 * s + 120}) {
        const auto rim = rimPixels(row, g.width, paintTop / s, s);
        ASSERT_TRUE(rim) << "row " << row;
        for (const int x : *rim) {
            SCOPED_TRACE(::testing::Message() << "device pixel " << x << ", " << row);
            // Moves between two probes of the same caption would prove nothing: through the
            // strip's caption of none first.
            client_->movePointer(window_, 2, paintTop + 2);
            ASSERT_TRUE(shows(u""));
            client_->movePointer(window_, x, row);
            EXPECT_TRUE(shows(reportOf(circlesAt(x, row, paintTop / s, s))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(X11, ProgramTest, testing::Values(Manager::Bare, Manager::Openbox), managerName);
