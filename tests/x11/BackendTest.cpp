// The X11 backend driven directly (x11_driver) on private X servers, once without a
// window manager and once under openbox.
#include <gtest/gtest.h>

#include "Pictures.h"
#include "WindowManagerParam.h"
#include "WindowOnServer.h"
#include "XTestSupport.h"
#include "support/DriverPattern.h"
#include "support/Printers.h"
#include "support/Pixels.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/sync.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

using namespace testsupport;
using namespace x11test;

// One private server, the driver on it, and a client of the test's own.
class BackendTest : public testing::TestWithParam<Manager>, protected WindowOnServer {
protected:
    void start(std::map<std::string, std::optional<std::string>> env = {}, std::vector<std::string> args = {},
               const std::vector<std::string>& wrapper = {}, const std::string& screen = "1024x768x24",
               const std::function<void(Display*)>& prepareServer = {}, const std::vector<std::string>& serverOptions = {}) {
        args.insert(args.begin(), X11_DRIVER);
        args.insert(args.begin(), wrapper.begin(), wrapper.end());
        startOnServer(GetParam() == Manager::Openbox, args, std::move(env), screen, serverOptions, prepareServer);
        if (HasFatalFailure()) return;
        // The first frame on the window: drawn for its first expose, or for a resize by the
        // manager (a small screen) whose whole frame covers an expose that came before it.
        bool framed = false;
        while (auto line = process_->readLine()) {
            if (line->rfind("expose", 0) == 0 || line->rfind("resize", 0) == 0) {
                framed = true;
                break;
            }
        }
        ASSERT_TRUE(framed) << process_->errors();
    }

    // The frame's left, right, top and bottom widths (all zero without a window manager);
    // nullopt if the manager did not say.
    std::optional<std::array<long, 4>> frameExtents() const {
        if (!server_->managed()) return std::array<long, 4>{};
        const auto extents = client_->property(window_, "_NET_FRAME_EXTENTS");
        if (!extents || extents->items.size() != 4) return std::nullopt;
        return std::array<long, 4>{extents->items[0], extents->items[1], extents->items[2], extents->items[3]};
    }

    bool showsPattern(std::uint32_t (*toScreen)(std::uint32_t) = asShown) {
        return waitUntil([&] { return patternShown(*client_, window_, toScreen); });
    }

    // The value of the window's resize counter; nullopt without one.
    std::optional<std::int64_t> syncCounter() const {
        const auto named = client_->property(window_, "_NET_WM_SYNC_REQUEST_COUNTER");
        if (!named || named->items.size() != 1) return std::nullopt;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XSyncQueryExtension(client_->display(), &eventBase, &errorBase) ||
            !XSyncInitialize(client_->display(), &major, &minor)) {
            return std::nullopt;
        }
        XSyncValue value;
        if (!XSyncQueryCounter(client_->display(), static_cast<XSyncCounter>(named->items[0]), &value)) {
            return std::nullopt;
        }
        return (std::int64_t{XSyncValueHigh32(value)} << 32) | XSyncValueLow32(value);
    }

    // The frame the backend centred the window with: the manager's extents if they came in
    // time, none if they came after its wait (then it opens a little off centre, by design);
    // nullopt if that could not be seen.
    std::optional<std::array<long, 4>> frameCentredWith() {
        if (!server_->managed()) return std::array<long, 4>{};
        const auto inTime = placement_->extentsInTime(window_);
        if (!inTime) return std::nullopt;
        if (!*inTime) {
            std::printf("the manager's frame extents came after the backend's wait\n");
            return std::array<long, 4>{};
        }
        return frameExtents();
    }

};

TEST_P(BackendTest, SetsIdentityPropertiesWithTheirTypes) {
    start({}, {"--title", "Form1 \xc3\xa9t\xc3\xa9"});
    Client& c = *client_;
    struct Case { const char* name; const char* type; int format; };
    const Case cases[] = {
        {"WM_NAME", "UTF8_STRING", 8},      {"_NET_WM_NAME", "UTF8_STRING", 8}, {"WM_CLASS", "STRING", 8},
        {"WM_CLIENT_MACHINE", "STRING", 8}, {"_NET_WM_PID", "CARDINAL", 32},    {"_NET_WM_ICON", "CARDINAL", 32},
        {"WM_PROTOCOLS", "ATOM", 32},       {"_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", 32},
        {"WM_NORMAL_HINTS", "WM_SIZE_HINTS", 32}, {"_NET_WM_SYNC_REQUEST_COUNTER", "CARDINAL", 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto p = c.property(window_, k.name);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->type, k.type);
        EXPECT_EQ(p->format, k.format);
    }
    EXPECT_EQ(c.property(window_, "_NET_WM_NAME")->bytes, "Form1 \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(c.property(window_, "WM_NAME")->bytes, "Form1 \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(c.property(window_, "WM_CLASS")->bytes, std::string("x11_driver\0region-demo\0", 23));
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(c.property(window_, "WM_CLIENT_MACHINE")->bytes, host);
    EXPECT_EQ(c.property(window_, "_NET_WM_PID")->items, std::vector<long>{process_->pid()});

    const auto protocols = c.property(window_, "WM_PROTOCOLS")->items;
    EXPECT_EQ(protocols, (std::vector<long>{static_cast<long>(c.atom("WM_DELETE_WINDOW")),
                                            static_cast<long>(c.atom("_NET_WM_PING")),
                                            static_cast<long>(c.atom("_NET_WM_SYNC_REQUEST"))}));
    // The counter exists on the server, at zero before any resize.
    EXPECT_EQ(syncCounter(), 0);

    // Width, height, then that many ARGB pixels, for each of 16, 32 and 48.
    const auto icon = c.property(window_, "_NET_WM_ICON")->items;
    ASSERT_EQ(icon.size(), 2u + 16 * 16 + 2 + 32 * 32 + 2 + 48 * 48);
    std::size_t at = 0;
    for (int side : {16, 32, 48}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(icon[at], side);
        EXPECT_EQ(icon[at + 1], side);
        EXPECT_EQ(Colour{static_cast<graphics::ARGB>(icon[at + 2 + static_cast<std::size_t>(side) + 3])}, Colour{iconPixel(side, 3, 1)});
        at += 2 + static_cast<std::size_t>(side * side);
    }

    // Move, resize and close; border, resize handles, title and menu; no minimise, no maximise.
    EXPECT_EQ(c.property(window_, "_MOTIF_WM_HINTS")->items, (std::vector<long>{3, 2 | 4 | 32, 2 | 4 | 8 | 16, 0, 0}));

    // Old pixels stay where they are on a resize, under no background of any colour.
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(c.display(), window_, &attributes), 0);
    EXPECT_EQ(attributes.bit_gravity, NorthWestGravity);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(c.display(), window_, &hints, &supplied), 0);
    EXPECT_TRUE(hints.flags & PPosition);
    EXPECT_FALSE(hints.flags & USPosition);
    EXPECT_TRUE(hints.flags & PWinGravity);
    EXPECT_EQ(hints.win_gravity, NorthWestGravity);
}

// The outer window (frame included) centred on the primary monitor, never off its top-left.
TEST_P(BackendTest, OpensCentredWithItsClientSize) {
    // Two monitors side by side, the right one primary: the window opens whole on it, not
    // across the seam in the middle of the screen.
    const auto twoMonitors = [](Display* display) {
        const Window root = DefaultRootWindow(display);
        for (const auto& [name, x, primary] : {std::tuple{"LEFT", 0, False}, std::tuple{"RIGHT", 800, True}}) {
            XRRMonitorInfo monitor{};
            monitor.name = XInternAtom(display, name, False);
            monitor.primary = primary;
            monitor.x = x;
            monitor.width = 800;
            monitor.height = 600;
            monitor.mwidth = 300;
            monitor.mheight = 225;
            XRRSetMonitor(display, root, &monitor);
        }
        XSync(display, False);
    };
    struct Case {
        const char* what;
        const char* screen;
        std::function<void(Display*)> prepare;
        int monitorX, monitorWidth, monitorHeight;
    };
    const Case cases[] = {
        {"one monitor", "1024x768x24", {}, 0, 1024, 768},
        {"on the primary of two", "1600x600x24", twoMonitors, 800, 800, 600},
        {"on a screen smaller than the window", "200x150x24", {}, 0, 200, 150},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Started again in the rare case that the watch began too late to see the order.
        std::optional<std::array<long, 4>> used;
        for (int attempt = 0; attempt < 5 && !used; ++attempt) {
            start({}, {}, {}, k.screen, k.prepare);
            used = frameCentredWith();
        }
        ASSERT_TRUE(used) << "never saw whether the manager's extents came in time";
        const auto g = client_->geometry(window_);
        if (k.monitorWidth >= 284 + 100) {   // a manager may shrink a window to a screen it does not fit
            EXPECT_EQ(g.width, 284);
            EXPECT_EQ(g.height, 237);
        }
        const auto frame = frameExtents();
        ASSERT_TRUE(frame) << "no _NET_FRAME_EXTENTS";
        const auto [left, right, top, bottom] = *frame;
        if (server_->managed()) {
            EXPECT_GT(top, 0) << "openbox draws a title bar";
        }
        // Where the frame's top-left is, centred on the outer size the backend knew of.
        const auto [usedLeft, usedRight, usedTop, usedBottom] = *used;
        const long outerWidth = g.width + usedLeft + usedRight, outerHeight = g.height + usedTop + usedBottom;
        EXPECT_EQ(g.x - left, k.monitorX + std::max(0L, (k.monitorWidth - outerWidth) / 2));
        EXPECT_EQ(g.y - top, std::max(0L, (k.monitorHeight - outerHeight) / 2));
    }
}

TEST_P(BackendTest, PresentsTheFrameAtEachDepthWithAndWithoutSharedMemory) {
    // 5-6-5 bits of red, green and blue: the layout of many VNC and embedded servers.
    const auto to565 = [](std::uint32_t p) {
        return 0xFF000000u | (((p >> 19) & 0x1Fu) << 11) | (((p >> 10) & 0x3Fu) << 5) | ((p >> 3) & 0x1Fu);
    };
    struct Case { const char* screen; std::uint32_t (*toScreen)(std::uint32_t); };
    for (const Case& k : {Case{"1024x768x24", asShown}, Case{"1024x768x16", to565}}) {
        for (const char* noShm : {"0", "1"}) {
            SCOPED_TRACE(std::string(k.screen) + ", REGION_DEMO_NO_SHM=" + noShm);
            start({{"REGION_DEMO_NO_SHM", noShm}}, {}, {}, k.screen);
            EXPECT_TRUE(showsPattern(k.toScreen));
            EXPECT_EQ(process_->errors(), "");
        }
    }
}

// "move x y shift" lines up to and including the first that reports (x, y), or all of them.
std::vector<std::string> movesUntil(Process& driver, int x, int y) {
    std::vector<std::string> moves;
    const std::string wanted = "move " + std::to_string(x) + " " + std::to_string(y) + " ";
    while (auto line = driver.waitForLine("move ")) {
        moves.push_back(*line);
        if (line->rfind(wanted, 0) == 0) break;
    }
    return moves;
}

TEST_P(BackendTest, ExposedRectanglesMakeOneRepaint) {
    start();
    // Exposures the server made before it drew the first frame are covered by that frame and
    // rightly never repainted: they are made once it is on screen.
    ASSERT_TRUE(showsPattern());
    // Two exposures queued together make one repaint. The driver is stopped while they are
    // made, so that both wait in its queue however the server and the scheduler time things.
    process_->kill(SIGSTOP);
    XClearArea(client_->display(), window_, 10, 10, 20, 20, True);
    XClearArea(client_->display(), window_, 100, 150, 30, 40, True);
    client_->sync();
    process_->kill(SIGCONT);
    EXPECT_EQ(process_->waitForLine("expose"), "expose 10 10 120 180");
    EXPECT_TRUE(showsPattern());
}

TEST_P(BackendTest, ColourMappedDisplaysShowThePatternThroughAPalette) {
    // 8-bit displays used to show an all-black window: zero colour masks made every pixel 0.
    struct Case { const char* what; std::vector<std::string> options; bool grey; };
    const Case cases[] = {{"PseudoColor", {}, false}, {"StaticGray", {"-cc", "0"}, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        start({}, {}, {}, "1024x768x8", {}, k.options);
        const auto near = [&](std::uint32_t shown, std::uint32_t wanted) {
            const int r = static_cast<int>((shown >> 16) & 0xFF), g = static_cast<int>((shown >> 8) & 0xFF),
                      b = static_cast<int>(shown & 0xFF);
            const int wr = static_cast<int>((wanted >> 16) & 0xFF), wg = static_cast<int>((wanted >> 8) & 0xFF),
                      wb = static_cast<int>(wanted & 0xFF);
            // Within what a palette of about 150 colours can do: a cube of 5 levels and greys.
            if (k.grey) return r == g && g == b && std::abs(g - (wr + wg + wb) / 3) <= 56;
            return std::abs(r - wr) <= 56 && std::abs(g - wg) <= 56 && std::abs(b - wb) <= 56;
        };
        std::string mismatch;
        EXPECT_TRUE(waitUntil([&] {
            const auto pixels = client_->capture(window_, 0, 0, 284, 237);
            if (pixels.size() != 284u * 237u) return false;
            for (int y = 0; y < 237; ++y) {
                for (int x = 0; x < 284; ++x) {
                    const std::uint32_t shown = pixels[static_cast<std::size_t>(y * 284 + x)];
                    if (!near(shown, framePixel(284, 237, x, y))) {
                        std::ostringstream at;
                        at << std::hex << "at " << std::dec << x << "," << y << std::hex << ": 0x" << shown
                           << " for 0x" << framePixel(284, 237, x, y);
                        mismatch = at.str();
                        return false;
                    }
                }
            }
            return true;
        })) << mismatch;
        EXPECT_EQ(process_->errors(), "");
    }
}

// The 8-bit palette used to be a list of the colours the program drew, in the backend: any
// other colour (a third circle's, say) came out as the nearest of a coarse cube.
TEST_P(BackendTest, ColourMappedDisplaysGiveAColourTheyWereNeverToldOfItsOwnCell) {
    constexpr std::uint32_t kColour = 0xFF3A7B1C;   // far from every level of the cube and ramp
    struct Case { const char* what; std::vector<std::string> options; bool grey; };
    const Case cases[] = {{"PseudoColor", {}, false}, {"StaticGray", {"-cc", "0"}, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        start({}, {"--fill", "3a7b1c"}, {}, "1024x768x8", {}, k.options);
        const auto right = [&](std::uint32_t shown) {
            if (!k.grey) return shown == kColour;
            // The display's own grey for it: its luminance, not the ramp's nearest step (0x50).
            const int luminance = (30 * 0x3A + 59 * 0x7B + 11 * 0x1C) / 100;
            const int r = static_cast<int>((shown >> 16) & 0xFF);
            return r == static_cast<int>((shown >> 8) & 0xFF) && r == static_cast<int>(shown & 0xFF) &&
                   std::abs(r - luminance) <= 6;
        };
        std::uint32_t seen = 0;
        EXPECT_TRUE(waitUntil([&] {
            const auto pixels = client_->capture(window_, 0, 0, 284, 237);
            if (pixels.size() != 284u * 237u) return false;
            for (const std::uint32_t p : pixels) {
                seen = p;
                if (!right(p)) return false;
            }
            return true;
        })) << std::hex << "shown 0x" << seen << " for 0x" << kColour;
        EXPECT_EQ(process_->errors(), "");
    }
}

TEST_P(BackendTest, FallsBackToPlainImagesWhenTheServerCannotAttachTheSegment) {
    // In an IPC namespace of its own the driver's segments are out of the server's reach.
    if (Process probe({"unshare", "--ipc", "true"}, {}); probe.waitExit() != 0) {
        GTEST_SKIP() << "unshare --ipc is not permitted here";
    }
    start({}, {}, {"unshare", "--ipc"});
    EXPECT_TRUE(showsPattern());
    client_->resize(window_, 300, 250);
    ASSERT_TRUE(process_->waitForLine("resize"));
    EXPECT_TRUE(showsPattern());
    const std::string errors = process_->errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("MIT-SHM attach failed"), std::string::npos) << errors;
}

TEST_P(BackendTest, DeliversPointerMovesInClientCoordinates) {
    start();
    for (const auto& [x, y] : {std::pair{60, 125}, {220, 125}, {0, 0}, {283, 236}}) {
        client_->movePointer(window_, x, y);
        const auto moves = movesUntil(*process_, x, y);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.back(), "move " + std::to_string(x) + " " + std::to_string(y) + " 0");
    }
}

TEST_P(BackendTest, AFloodOfMovesEndsAtTheLastPosition) {
    start();
    client_->movePointer(window_, 10, 10);
    ASSERT_FALSE(movesUntil(*process_, 10, 10).empty());
    constexpr int kMoves = 5000;
    for (int i = 0; i < kMoves; ++i) client_->movePointer(window_, 20 + i % 200, 40 + (i * 7) % 150, false);
    client_->movePointer(window_, 220, 125);
    const auto moves = movesUntil(*process_, 220, 125);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), "move 220 125 0");
    EXPECT_LE(moves.size(), static_cast<std::size_t>(kMoves) + 1);
    // Nothing older may follow the newest position.
    client_->movePointer(window_, 100, 100);
    const auto next = process_->waitForLine("move ");
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, "move 100 100 0");
}

TEST_P(BackendTest, MovesAreNeverMergedAcrossAButton) {
    start();
    for (int i = 0; i < 2000; ++i) client_->movePointer(window_, 20 + i % 200, 40 + i % 150, false);
    client_->movePointer(window_, 150, 60, false);
    client_->button(1, true);
    for (int i = 0; i < 2000; ++i) client_->movePointer(window_, 20 + i % 200, 40 + i % 150, false);
    client_->movePointer(window_, 30, 200, false);
    client_->button(1, false);
    std::string lastMove;
    std::vector<std::string> order;
    while (auto line = process_->readLine()) {
        if (line->rfind("move ", 0) == 0) {
            lastMove = *line;
        } else if (line->rfind("button ", 0) == 0) {
            order.push_back(lastMove);
            order.push_back(*line);
            if (line->find("release") != std::string::npos) break;
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"move 150 60 0", "button 0 press 150 60", "move 30 200 8",
                                               "button 0 release 30 200"}));
}

TEST_P(BackendTest, APressedButtonKeepsMovesComingFromOutsideUnclamped) {
    start();
    client_->movePointer(window_, 100, 100);
    ASSERT_FALSE(movesUntil(*process_, 100, 100).empty());
    client_->button(1, true);
    ASSERT_EQ(process_->waitForLine("button"), "button 0 press 100 100");
    client_->movePointer(window_, -30, -20);
    EXPECT_EQ(movesUntil(*process_, -30, -20).back(), "move -30 -20 8");
    client_->movePointer(window_, 400, 300);
    EXPECT_EQ(movesUntil(*process_, 400, 300).back(), "move 400 300 8");
    client_->button(1, false);
    EXPECT_EQ(process_->waitForLine("button"), "button 0 release 400 300");
}

TEST_P(BackendTest, ResizesReportTheNewClientSizeAndShowTheNewFrame) {
    start();
    struct Case { int width, height; };
    for (const Case k : {Case{284, 300}, Case{284, 150}, Case{400, 150}, Case{284, 237}}) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
        client_->resize(window_, k.width, k.height);
        EXPECT_EQ(process_->waitForLine("resize"), "resize " + std::to_string(k.width) + " " + std::to_string(k.height));
        EXPECT_TRUE(showsPattern());
    }
}

// Any client may send the window a ConfigureNotify of its own (send_event set): one of
// 32767 x 32767 once made a frame of a gigabyte and moved the picture off the real window.
// Only the server's configures size it, also when a claim comes in the same run as one.
TEST_P(BackendTest, ASyntheticConfigureNeverSetsTheSize) {
    start();
    const auto claim = [&](int width, int height) {
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = window_;
        e.xconfigure.window = window_;
        e.xconfigure.width = width;
        e.xconfigure.height = height;
        XSendEvent(client_->display(), window_, False, StructureNotifyMask, &e);
    };
    // Every line up to the move to (x, y), which the driver reports after what came before it.
    const auto linesUntilMove = [&](int x, int y) {
        client_->movePointer(window_, x, y);
        std::vector<std::string> lines;
        const std::string wanted = "move " + std::to_string(x) + " " + std::to_string(y) + " ";
        while (auto line = process_->readLine()) {
            if (line->rfind(wanted, 0) == 0) return lines;
            if (line->rfind("move ", 0) != 0) lines.push_back(*line);
        }
        ADD_FAILURE() << "no move to " << x << " " << y;
        return lines;
    };

    claim(32767, 32767);
    claim(1, 1);
    EXPECT_EQ(linesUntilMove(30, 40), std::vector<std::string>{});

    // A claim right behind the server's configure, in one run: the real size is drawn.
    XResizeWindow(client_->display(), window_, 300, 250);
    // A manager makes the resize itself, after the request: the pointer's move is a fence for
    // the driver's lines only once the server has the new size.
    ASSERT_TRUE(waitUntil([&] {
        const auto g = client_->geometry(window_);
        return g.width == 300 && g.height == 250;
    }));
    claim(32767, 32767);
    client_->sync();
    EXPECT_EQ(linesUntilMove(50, 60), std::vector<std::string>{"resize 300 250"});
    EXPECT_TRUE(showsPattern());
    const auto kept = client_->geometry(window_);
    EXPECT_EQ(std::pair(kept.width, kept.height), std::pair(300, 250));
}

// The manager asks before each step of a resize by the frame; its new size may only show
// once the counter says our frame of that size is on the window.
// Only a manager sends resize requests.
class ResizeSyncTest : public BackendTest {};

TEST_P(ResizeSyncTest, AResizeByTheFrameReachesTheCounterOnlyWithTheNewFrameShown) {
    start({}, {"--slow-resize"});
    ASSERT_TRUE(frameExtents());
    // The frame's bottom-right grip, dragged as a user would: the first move starts the drag
    // (past the manager's threshold), and it is nudged a pixel at a time until the manager makes
    // a step (moves it takes together may only start the drag). Settled once the driver has
    // shown the step for the last nudge and the counter has reached it: the manager asks for
    // one value more for each step, each a resize the driver reports. Then one move resizes,
    // so that no later step can change the size while the pixels are read.
    Client::Geometry g{};
    bool reached = false;
    bool shownWhenReached = false;
    for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
        g = client_->geometry(window_);
        const auto extents = frameExtents();
        ASSERT_TRUE(extents);
        const int gripX = g.x + g.width + static_cast<int>((*extents)[1]) - 1;
        const int gripY = g.y + g.height + static_cast<int>((*extents)[3]) - 1;
        const auto idle = syncCounter();   // nothing resizes the window now
        ASSERT_TRUE(idle);
        client_->movePointer(client_->root(), gripX, gripY);
        client_->button(1, true);
        client_->movePointer(client_->root(), gripX + 12, gripY + 12);
        int nudge = 12, steps = 0;
        std::string lastStep;
        auto take = [&](Millis limit) {
            while (auto line = process_->readLine(limit)) {
                if (line->rfind("resize", 0) != 0) continue;
                ++steps;
                lastStep = *line;
                return true;
            }
            return false;
        };
        while (steps == 0 && nudge < 40) {
            ++nudge;
            client_->movePointer(client_->root(), gripX + nudge, gripY + nudge);
            while (take(Millis(100))) {
            }
        }
        if (steps == 0) {   // the manager missed the start of the drag: let go and again
            client_->button(1, false);
            continue;
        }
        const std::string step = "resize " + std::to_string(g.width + nudge) + " " + std::to_string(g.height + nudge);
        while (lastStep != step) ASSERT_TRUE(take(Millis(30000))) << "no step to " << step;
        std::optional<std::int64_t> before;
        ASSERT_TRUE(waitUntil([&] {
            before = syncCounter();
            return before && *before == *idle + steps;
        })) << "the counter is at " << before.value_or(-1) << " after " << steps << " steps from " << *idle;
        client_->movePointer(client_->root(), gripX + 61, gripY + 43);
        // Read the pixels the moment the counter moves: a counter set ahead of the frame would
        // let the manager show the new size with the old frame's pixels.
        reached = waitUntil([&] {
            const auto now = syncCounter();
            if (!now || *now <= *before) return false;
            shownWhenReached = patternShown(*client_, window_);
            return true;
        }, Millis(30000), Millis(1));
        client_->button(1, false);
    }
    ASSERT_TRUE(reached) << "the counter never moved";
    EXPECT_TRUE(shownWhenReached);
    const std::string last = "resize " + std::to_string(g.width + 61) + " " + std::to_string(g.height + 43);
    EXPECT_EQ(process_->waitForLine(last), last);
    EXPECT_TRUE(showsPattern());
}

TEST_P(BackendTest, AnswersPingsThroughTheRootWindow) {
    start();
    XSelectInput(client_->display(), client_->root(), SubstructureNotifyMask);
    const long stamp = 4242;
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window_;
    ping.xclient.message_type = client_->atom("WM_PROTOCOLS");
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(client_->atom("_NET_WM_PING"));
    ping.xclient.data.l[1] = stamp;
    ping.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(client_->display(), window_, False, NoEventMask, &ping);
    client_->sync();
    bool answered = waitUntil([&] {
        XEvent e{};
        while (XCheckTypedEvent(client_->display(), ClientMessage, &e)) {
            if (e.xclient.window == client_->root() && e.xclient.data.l[1] == stamp &&
                static_cast<Window>(e.xclient.data.l[2]) == window_) {
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(answered);
}

TEST_P(BackendTest, TheErrorBoxIsModalAndDismissedEveryWay) {
    start();
    enum class How { OkButton, Escape, Enter, Close };
    std::vector<Window> earlier;  // boxes already dismissed, which the server may still list
    for (const How how : {How::OkButton, How::Escape, How::Enter, How::Close}) {
        SCOPED_TRACE(std::string("dismissed by way ") + std::to_string(static_cast<int>(how)));
        client_->movePointer(window_, 50, 50);
        client_->button(3, true);
        client_->button(3, false);
        Window found = None;
        ASSERT_TRUE(waitUntil([&] {
            const auto box = client_->findTransientFor(window_, earlier);
            found = box.value_or(None);
            // Drawn: the OK button's border is on screen.
            return box && client_->pixel(*box, client_->geometry(*box).width / 2,
                                         client_->geometry(*box).height - 14 - 1) == 0xFFADADAD;
        }));
        earlier.push_back(found);
        // Grouped with the main window: the same WM_CLASS.
        const auto boxClass = client_->property(found, "WM_CLASS");
        ASSERT_TRUE(boxClass) << "the box has no WM_CLASS";
        EXPECT_EQ(boxClass->bytes, client_->property(window_, "WM_CLASS")->bytes);
        const auto g = client_->geometry(found);
        // Input to the main window while the box is up goes nowhere.
        client_->movePointer(window_, 10, 20);
        switch (how) {
        case How::OkButton:
            client_->movePointer(found, g.width / 2, g.height - 14 - 11);
            client_->button(1, true);
            client_->button(1, false);
            break;
        case How::Escape: client_->key("Escape"); break;
        case How::Enter: client_->key("Return"); break;
        case How::Close:
            if (server_->managed()) client_->sendToRoot(found, "_NET_CLOSE_WINDOW", {CurrentTime, 2});
            else client_->sendProtocol(found, "WM_DELETE_WINDOW");
            break;
        }
        ASSERT_TRUE(process_->waitForLine("dismissed")) << process_->errors();
        // The loop goes on, and the move made while the box was up was dropped. (A corner
        // far from the box: a manager may take a moment to remove the box's frame.)
        client_->movePointer(window_, 20, 220);
        const auto next = process_->waitForLine("move ");
        ASSERT_TRUE(next);
        EXPECT_EQ(*next, "move 20 220 0");
    }
}

// Right-clicks the driver's window and waits for its error box, drawn (at `scale`); None if
// none came.
Window openErrorBox(Client& client, Window owner, std::uint32_t border = 0xFFADADAD, int scale = 1) {
    client.movePointer(owner, 50, 50);
    client.button(3, true);
    client.button(3, false);
    Window found = None;
    waitUntil([&] {
        const auto box = client.findTransientFor(owner, {});
        found = box.value_or(None);
        return box && client.pixel(*box, client.geometry(*box).width / 2, client.geometry(*box).height - 14 * scale - 1) == border;
    });
    return found;
}

// The main window's close while the box is up takes the box down and is honoured: the box's
// loop used to take it and drop it.
TEST_P(BackendTest, ACloseOfTheMainWindowWhileTheErrorBoxIsUpIsHonoured) {
    start();
    ASSERT_NE(openErrorBox(*client_, window_), None) << process_->errors();
    client_->sendProtocol(window_, "WM_DELETE_WINDOW");   // as a window manager asks
    EXPECT_TRUE(process_->waitForLine("dismissed")) << process_->errors();
    EXPECT_TRUE(process_->waitForLine("close"));
    EXPECT_EQ(process_->waitExit(), 0) << process_->errors();
}

TEST_P(BackendTest, TheErrorBoxOfAnOwnerLargerThanTheScreenOpensOnTheScreen) {
    // Centred on a 3000 x 3000 owner, the modal box used to open far off the screen.
    start();
    client_->resize(window_, 3000, 3000);
    ASSERT_TRUE(process_->waitForLine("resize", Millis(60000))) << process_->errors();
    const Window box = openErrorBox(*client_, window_);
    ASSERT_NE(box, None) << process_->errors();
    const auto g = client_->geometry(box);
    EXPECT_GE(g.x, 0);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.x + g.width, 1024);
    EXPECT_LE(g.y + g.height, 768);
}

TEST_P(BackendTest, KillingTheServerWhileTheErrorBoxIsUpEndsTheDriverWithOneLine) {
    // The box waits for its events without a deadline: losing the server must still end it.
    start();
    ASSERT_NE(openErrorBox(*client_, window_), None) << process_->errors();
    client_.reset();
    server_->killServer();
    const auto code = process_->waitExit(Millis(10000));
    ASSERT_TRUE(code) << "still running ten seconds after the server went";
    EXPECT_EQ(*code, 1);
    EXPECT_NE(process_->errors().find("lost the connection to the X server"), std::string::npos) << process_->errors();
}

TEST_P(BackendTest, TheErrorBoxOnA16BitDisplayHasItsColours) {
    // The box used to put 24-bit colours into 16-bit pixels, ignoring the visual's masks.
    start({}, {}, {}, "1024x768x16");
    const auto to565 = [](std::uint32_t p) {
        return 0xFF000000u | (((p >> 19) & 0x1Fu) << 11) | (((p >> 10) & 0x3Fu) << 5) | ((p >> 3) & 0x1Fu);
    };
    const Window box = openErrorBox(*client_, window_, to565(0xFFADADAD));
    ASSERT_NE(box, None) << "no box with the button's border in 5-6-5; " << process_->errors();
    EXPECT_EQ(client_->pixel(box, 3, 3), to565(0xFFF0F0F0));
    client_->key("Escape");
    EXPECT_TRUE(process_->waitForLine("dismissed"));
}

// At GDK_SCALE=2 the box keeps its logical size in twice the device pixels: its window is
// twice the size it has at 1, its text comes from the font at twice the pixel size (more ink
// rows), and its OK button answers where it is drawn, in device pixels.
TEST_P(BackendTest, AtGdkScaleTwoTheErrorBoxIsDrawnInTwiceTheDevicePixels) {
    Client::Geometry atOne;
    int rowsAtOne = 0;
    for (const int s : {1, 2}) {
        SCOPED_TRACE(s);
        start({{"GDK_SCALE", std::to_string(s)}});
        const Window box = openErrorBox(*client_, window_, 0xFFADADAD, s);
        ASSERT_NE(box, None) << process_->errors();
        const auto g = client_->geometry(box);
        const auto pixels = client_->capture(box, 0, 0, g.width, g.height);
        graphics::Surface picture(g.width, g.height);
        std::copy(pixels.begin(), pixels.end(), picture.pixels().begin());
        const int rows = testsupport::darkRows(picture, picture.bounds());
        if (s == 1) {
            atOne = g;
            rowsAtOne = rows;
            client_->key("Escape");
            ASSERT_TRUE(process_->waitForLine("dismissed"));
            continue;
        }
        EXPECT_EQ(g.width, atOne.width * s);
        EXPECT_EQ(g.height, atOne.height * s);
        EXPECT_GT(rows, rowsAtOne * 3 / 2) << "more ink rows than at scale 1";
        // The button: 75 x 23 logical pixels, centred, 14 above the bottom. Pressed at its
        // device centre (outside its logical rectangle) it is drawn pressed; let go at its
        // logical centre taken as a device pixel (outside it) the box stays, drawn unpressed
        // again; clicked at its device centre the box goes.
        const int left = (atOne.width - 75) / 2, top = atOne.height - 14 - 23;
        const auto border = [&] { return client_->pixel(box, s * left + 75, s * top); };
        client_->movePointer(box, s * left + 75, s * top + 23);
        client_->button(1, true);
        ASSERT_TRUE(waitUntil([&] { return border() == 0xFF005499; })) << "not drawn pressed";
        client_->movePointer(box, left + 37, top + 11);
        client_->button(1, false);
        ASSERT_TRUE(waitUntil([&] { return border() == 0xFFADADAD; })) << "not drawn unpressed again";
        client_->movePointer(box, s * left + 75, s * top + 23);
        client_->button(1, true);
        client_->button(1, false);
        EXPECT_TRUE(process_->waitForLine("dismissed"));
    }
}

TEST_P(BackendTest, SizesThatFitKeepTheSharedSegment) {
    // Every size used to make, attach (a round trip) and drop a segment of its own. (Sizes that
    // keep the centred window on the screen, where every pixel can be read back.)
    start();
    client_->resize(window_, 640, 480);
    ASSERT_TRUE(waitUntil([&] { return client_->geometry(window_).width == 640; }));  // a manager takes its time
    ASSERT_TRUE(showsPattern());
    ASSERT_TRUE(waitUntil([&] { return sharedSegmentsOf(*process_) == 1; }));
    const std::vector<int> first = sharedSegmentIdsOf(*process_);
    struct Size { int width, height; };
    for (const Size size : {Size{500, 350}, {150, 120}, {640, 480}, {284, 237}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        client_->resize(window_, size.width, size.height);
        ASSERT_TRUE(waitUntil([&] { return client_->geometry(window_).width == size.width; }));
        EXPECT_TRUE(showsPattern());
        EXPECT_EQ(sharedSegmentIdsOf(*process_), first);
    }
}

TEST_P(BackendTest, NoSharedSegmentOutlivesAKilledProcess) {
    server_ = std::make_unique<XServer>(GetParam() == Manager::Openbox);
    client_ = std::make_unique<Client>(server_->display());
    // Killed as soon as its first frame shows from the segment, with no chance to detach: the
    // segment was marked for removal when made, so it goes with its last user. (Killed
    // earlier, it may die in the instant between a segment's making and that mark, which
    // System V leaves open to every program.)
    for (int i = 0; i < 3; ++i) {
        Process driver({X11_DRIVER}, {{"DISPLAY", server_->display()}});
        const auto window = client_->findWindow(driver.pid());
        ASSERT_TRUE(window) << driver.errors();
        ASSERT_TRUE(waitUntil([&] { return patternShown(*client_, *window); })) << driver.errors();
        ASSERT_EQ(sharedSegmentsOf(driver), 1);
        driver.kill(SIGKILL);
        ASSERT_TRUE(driver.waitExit());
        EXPECT_TRUE(waitUntil([&] { return sharedSegmentsOf(driver) == 0; }));
    }
}

TEST(X11BackendStart, KillingTheServerDuringLargeResizesNeverCrashes) {
    // A resize to 8000 x 8000 with the server killed meanwhile used to end in a segmentation
    // fault: the fallback from a failed attach sent a plain image to the dead connection.
#ifndef X11_TESTS_SANITIZED
    constexpr int kRounds = 20;
#else
    constexpr int kRounds = 8;   // each round's 8000 x 8000 paint is slow under the sanitizers
#endif
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        XServer server(false, "1280x1024x24");
        Process driver({X11_DRIVER}, {{"DISPLAY", server.display()}});
        {
            Client client(server.display());   // gone before the server: its Xlib would end the test
            const auto window = client.findWindow(driver.pid());
            ASSERT_TRUE(window) << driver.errors();
            ASSERT_TRUE(driver.waitForLine("expose")) << driver.errors();
            client.resize(*window, 8000, 8000);
            client.sync();
        }
        // Different moments of the resize: before, during and after the big frame's paint.
        std::this_thread::sleep_for(Millis(round * 120 / kRounds));
        server.killServer();
        // The frame being painted may be an 8000 x 8000 one: generous, for the sanitizers on a
        // busy machine.
        const auto code = driver.waitExit(Millis(60000));
        ASSERT_TRUE(code) << "still running a minute after the server went";
        EXPECT_EQ(*code, 1) << driver.errors();
        const std::string errors = driver.errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("lost the connection to the X server"), std::string::npos) << errors;
    }
}

TEST(X11BackendStart, ADisplayItCannotShowIsRefusedWithOneLine) {
    // A DirectColor colormap may hold anything: no window of unknown colours, but a clear no.
    XServer server(false, "1024x768x24", {"-cc", "5"});
    Process driver({X11_DRIVER}, {{"DISPLAY", server.display()}});
    EXPECT_EQ(driver.waitExit(), 1);
    const std::string errors = driver.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("DirectColor"), std::string::npos) << errors;
}

TEST(X11BackendStart, ARefusedConnectionIsNotTakenForAMissingServer) {
    // A server that refused us for want of authorisation was reported as perhaps not running.
    char authFile[] = "/tmp/x11-tests-auth-XXXXXX";
    const int fd = mkstemp(authFile);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(Process({"xauth", "-q", "-f", authFile, "add", ":0", "MIT-MAGIC-COOKIE-1",
                       "0123456789abcdef0123456789abcdef"}, {}).waitExit(), 0);
    XServer server(false, "1024x768x24", {"-auth", authFile});
    Process driver({X11_DRIVER}, {{"DISPLAY", server.display()}, {"XAUTHORITY", "/dev/null"}});
    EXPECT_EQ(driver.waitExit(), 1);
    const std::string errors = driver.errors();
    unlink(authFile);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("refused the connection"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Authorization required"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Xvfb"), std::string::npos) << errors;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(X11, BackendTest, testing::Values(Manager::Bare, Manager::Openbox), managerName);
INSTANTIATE_TEST_SUITE_P(X11, ResizeSyncTest, testing::Values(Manager::Openbox), managerName);
