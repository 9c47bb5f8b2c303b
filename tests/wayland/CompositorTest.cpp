// The whole program (build/region-demo) as a client of the compositor for tests, which
// records what it sends: buffer sizes, buffer scales, viewports and damage, at the output
// scales and preferred fractional scales a test sets.
#include <gtest/gtest.h>

#include "backends/wayland/ScaleTracker.h"
#include "TestCompositor.h"
#include "support/CirclePoints.h"
#include "support/Pixels.h"
#include "support/Printers.h"
#include "support/Processes.h"
#include "support/Scene.h"
#include "toolkit/decorations/WindowFrame.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>

namespace {

using waylandtest::TestCompositor;
using testsupport::CirclePoint;
using testsupport::kPaintBoxHeight;
using testsupport::kStripHeight;
using testsupport::pointFor;
using testsupport::Process;

// The command that moves the pointer to the middle of the client pixel over `p`, a point of a
// paint area whose top is at `top`.
std::string pointerOver(const CirclePoint& p, int top = kStripHeight) {
    return "pointer " + std::to_string(p.x) + ".5 " + std::to_string(p.y + top) + ".5";
}
const CirclePoint& kLens = pointFor(testsupport::reportOf({true, true}));
const CirclePoint& kLeft = pointFor(testsupport::reportOf({true, false}));
const CirclePoint& kRight = pointFor(testsupport::reportOf({false, true}));
const CirclePoint& kOutside = pointFor(testsupport::reportOf({false, false}));

// Every device pixel of a client area drawn at `per120` 120ths below the label's strip has the
// colour the circles' rule gives; the paint area's top is `top`, logical (it keeps to the
// bottom).
testing::AssertionResult exactScene(const graphics::Surface& picture, int per120, int top = kStripHeight) {
    if (const auto wrong = testsupport::deviceSceneMismatch(picture, top, per120)) return testing::AssertionFailure() << *wrong;
    return testing::AssertionSuccess();
}

// What brings the error box up in a program started `boxable`: a frame it cannot have.
constexpr const char* kBoxingConfigure = "configure 10000 10000 maximized activated";

// The last commit of the window's own surface in the compositor's record.
constexpr const char* kWindowCommit =
    R"(commit surface=\d+ role=toplevel buffer=(\d+)x(\d+) scale=(\d+) viewport=(-?\d+)x(-?\d+) damage=(\S+) buffer-damage=(\S+))";

class CompositorTest : public testing::Test {
protected:
    // `more`: more of the program's environment. `boxable`: with files held to 100 MB and
    // SIGXFSZ ignored, so that the shared memory of a frame of 10,000 x 10,000 (400 MB) cannot
    // be had (its file cannot grow so large) while the program and its other buffers run as
    // ever, and the error box says so: how the box is brought up, in both builds.
    void start(const std::vector<std::string>& options = {}, const std::map<std::string, std::string>& more = {},
               bool boxable = false) {
        if (program_) {
            program_->kill(SIGTERM);
            program_->waitExit();
        }
        program_.reset();
        compositor_ = std::make_unique<TestCompositor>(options);
        auto env = compositor_->clientEnvironment();
        for (const auto& [name, value] : more) env[name] = value;
        program_ = std::make_unique<Process>(
            boxable ? std::vector<std::string>{"/bin/sh", "-c", "trap '' XFSZ && ulimit -f 204800 && exec \"$0\"", WAYLAND_PROGRAM}
                    : std::vector<std::string>{WAYLAND_PROGRAM},
            env);
    }
    void TearDown() override {
        if (program_) {
            program_->kill(SIGTERM);
            program_->waitExit();
        }
    }
    // The window's next frame, a commit of its surface with a buffer and damage in it: {width,
    // height, scale, viewport w, h, damage, buffer damage}. The decoration library commits the
    // surface too, with nothing new in it, when it redraws its own (once the window is on an
    // output, at its scale); those are no frames of the program's.
    std::optional<std::vector<std::string>> windowFrame() {
        for (;;) {
            auto m = compositor_->waitFor(kWindowCommit);
            if (!m || isFrame(*m)) return m;
        }
    }
    // Whether the program links libdecor (its name is among the program's needed libraries),
    // whose plugin binds the outputs itself and takes their numbers unbounded: what it does
    // with them is tested once the program draws its own decorations.
    static bool linksDecorationLibrary() {
        std::ifstream program(WAYLAND_PROGRAM, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
        return bytes.find("libdecor-0.so") != std::string::npos;
    }
    static bool isFrame(const std::vector<std::string>& commit) { return commit[1] != "0" && commit[7] != "none"; }
    // The window's frames among the lines read so far.
    int framesSoFar() const {
        const std::regex commit(kWindowCommit);
        return static_cast<int>(std::count_if(compositor_->lines().begin(), compositor_->lines().end(), [&](const std::string& l) {
            std::smatch m;
            return std::regex_match(l, m, commit) && isFrame({m.begin(), m.end()});
        }));
    }
    // The buffer damage of the window's next frame, which must be one rectangle.
    std::optional<graphics::RectI> nextBufferDamage() {
        const auto frame = windowFrame();
        if (!frame) {
            ADD_FAILURE() << "no frame came";
            return std::nullopt;
        }
        const std::regex rect(R"((\d+),(\d+),(\d+),(\d+))");
        std::smatch r;
        if (!std::regex_match((*frame)[7], r, rect)) {
            ADD_FAILURE() << "buffer damage " << (*frame)[7];
            return std::nullopt;
        }
        return graphics::RectI{std::stoi(r[1]), std::stoi(r[2]), std::stoi(r[3]), std::stoi(r[4])};
    }

    // The first `rows` rows of the window's last buffer, its dark pixels (the caption's ink)
    // marked; empty if there is no picture.
    std::vector<bool> inkOfRows(int rows) const {
        std::vector<bool> ink;
        const auto p = compositor_->picture();
        if (!p) return ink;
        for (int i = 0; i < rows * p->width(); ++i) {
            const graphics::ARGB c = p->pixels()[static_cast<std::size_t>(i)];
            ink.push_back(std::max({(c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu}) <= 0x50u);
        }
        return ink;
    }

    std::unique_ptr<TestCompositor> compositor_;
    std::unique_ptr<Process> program_;
};

// (The scene in them is the desktops' suite's.)
TEST_F(CompositorTest, TheWindowIsDrawnInBuffersOfItsClientSizeAndALabelChangeDamagesOnlyTheStrip) {
    start();
    const auto frame = windowFrame();
    ASSERT_TRUE(frame) << program_->errors();
    EXPECT_EQ((*frame)[1], "284");
    EXPECT_EQ((*frame)[2], "237");
    EXPECT_EQ((*frame)[3], "1");
    EXPECT_EQ((*frame)[4], "-1") << "no viewport at scale 1";
    EXPECT_EQ((*frame)[7], "0,0,284,237") << "the first frame is damaged whole, in buffer pixels";

    // Over the lens the label changes, and only the strip is damaged.
    compositor_->command(pointerOver(kLens));
    const auto damage = nextBufferDamage();
    ASSERT_TRUE(damage);
    EXPECT_LE(damage->bottom(), kStripHeight);
}

// The serial of the configure the last command sent.
std::string lastConfigure(const TestCompositor& compositor) {
    const auto& lines = compositor.lines();
    const auto found = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return l.rfind("configure ", 0) == 0; });
    return found == lines.rend() ? std::string("none") : found->substr(10);
}

// A line recorded already (while the command waited for its answer) or still to come.
bool recorded(TestCompositor& compositor, const std::string& line) {
    const auto& lines = compositor.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end() || compositor.waitFor(line).has_value();
}

// A configure the program cannot draw at scale 1 is acknowledged all the same: drawn below 1
// through the viewport on exactly the size asked, never stretched; without a viewport, or past
// what half a device pixel a pixel can hold, at the largest size that fits, and a maximised
// window asks to be maximised no more. Such a size used to be left unacknowledged, the window
// never shown at it and an error box raised; at a preferred scale below 1 the frame was cut
// to 16,384 and stretched over the size asked, the pointer's pixel off what was drawn there.
TEST_F(CompositorTest, AConfigureTooLargeForScale1IsAcknowledgedAndDrawnExactlyOrAsLargeAsFits) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* configure;
        const char* frame;     // buffer, buffer scale, viewport
        bool unmaximized;      // asked to be maximised no more
        int exactAt;           // 120ths: the picture checked pixel by pixel at that scale; 0: not
    };
    // (The compositor draws the frame: the configured size is the client area's.)
    const Case cases[] = {
        {"maximised, a viewport", {}, "17000 652 maximized activated", "16292x625 1 17000x652", false, 0},
        {"maximised, no viewport", {"--without=wp_viewporter"}, "17000 652 maximized activated", "16384x652 1 -1x-1", true, 0},
        {"full-screen, no viewport", {"--without=wp_viewporter"}, "17000 676 fullscreen activated", "16384x676 1 -1x-1",
         false, 0},
        {"maximised beyond what 1/2 holds", {}, "40000 652 maximized activated", "16384x326 1 32768x652", true, 0},
        {"at a preferred scale below 1", {"--fractional=60"}, "20000 652 activated", "10000x326 1 20000x652", false, 60},
        {"1 x 100000", {}, "1 100000 activated", "1x16384 1 1x32768", false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        start(k.options);
        ASSERT_TRUE(windowFrame()) << program_->errors();
        compositor_->command(std::string("configure ") + k.configure);
        EXPECT_TRUE(recorded(*compositor_, "ack " + lastConfigure(*compositor_))) << "not acknowledged";
        auto frame = windowFrame();
        while (frame && (*frame)[1] == "284") frame = windowFrame();
        ASSERT_TRUE(frame) << program_->errors();
        EXPECT_EQ((*frame)[1] + "x" + (*frame)[2] + " " + (*frame)[3] + " " + (*frame)[4] + "x" + (*frame)[5], k.frame);
        // (Asked for before the frame was committed.)
        const auto& lines = compositor_->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "unset-maximized"), k.unmaximized ? 1 : 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "title region-demo"), 0) << "an error box came up";
        if (k.exactAt != 0) {
            const auto picture = compositor_->picture();
            ASSERT_TRUE(picture);
            // Through the viewport's size, logical: the paint area keeps to the bottom.
            EXPECT_TRUE(exactScene(*picture, k.exactAt, std::stoi((*frame)[5]) - kPaintBoxHeight));
        }
        EXPECT_EQ(program_->errors(), "");
    }
}

// Whatever the compositor does, the user's close is honoured. The program used to wait for a
// buffer for ever once a compositor released none, keep the close queued while the error box
// was up, and behind every configure of a storm it could not keep up with.
TEST_F(CompositorTest, ACloseIsHonouredWhateverTheCompositorDoes) {
    const std::string captions[] = {pointerOver(kLeft), pointerOver(kRight), pointerOver(kLens), pointerOver(kOutside)};
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::function<void()> before;   // brings it about, the window shown
        bool boxable = false;           // started so that the error box can be brought up
    };
    const Case cases[] = {
        {"every buffer held", {"--release=never"}, [&] {
             // Three caption changes take the other three buffers; the fourth has none.
             for (int i = 0; i < 3; ++i) {
                 compositor_->command(captions[i]);
                 ASSERT_TRUE(windowFrame()) << "frame " << i + 2;
             }
             compositor_->command(captions[3]);
         }},
        {"the error box up", {}, [&] {
             compositor_->command(kBoxingConfigure);
             ASSERT_TRUE(compositor_->waitFor("title region-demo")) << "no error box";
             ASSERT_TRUE(compositor_->waitFor(R"(commit surface=\d+ role=toplevel buffer=[1-9].*)")) << "the box not shown";
         }, true},
        {"a storm of configures", {}, [&] {
             compositor_->command("storm 16 284 237 4000 4000");
             for (int i = 0; i < 10; ++i) ASSERT_TRUE(compositor_->waitFor(R"(configure \d+)"));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        start(k.options, {}, k.boxable);
        ASSERT_TRUE(windowFrame()) << program_->errors();
        k.before();
        if (HasFatalFailure()) return;
        compositor_->command("close");
        const auto exit = program_->waitExit();
        EXPECT_TRUE(exit) << "the close was not honoured";
        if (!exit) continue;
        EXPECT_EQ(*exit, 0);
        EXPECT_EQ(program_->errors(), "");
    }
}

// A configure that comes while a frame is on its way is acknowledged, and committed with the
// frame of its size once the callback comes, not alone before it over the picture of the old.
TEST_F(CompositorTest, AConfigureWhileAFrameIsOnItsWayIsCommittedWithTheFrameOfItsSize) {
    start({"--frames=on-command"});
    ASSERT_TRUE(windowFrame()) << program_->errors();
    compositor_->command("configure 600 400 activated");
    const auto& lines = compositor_->lines();
    const auto sent = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return l.rfind("configure ", 0) == 0; });
    ASSERT_NE(sent, lines.rend());
    ASSERT_TRUE(compositor_->waitFor("ack " + sent->substr(10))) << program_->errors();
    compositor_->command("frame");
    const auto commit = compositor_->waitFor(kWindowCommit);
    ASSERT_TRUE(commit) << program_->errors();
    EXPECT_EQ((*commit)[1] + "x" + (*commit)[2], "600x400") << (*commit)[0];
    EXPECT_EQ((*commit)[7], "0,0,600,400");
}

// While a frame is on its way (the compositor holds its callback), a storm of scale changes
// draws nothing, nor do the caption changes among them; at the callback the window is drawn
// once, at the scale asked last. It used to be drawn again, into a new buffer, at every change.
TEST_F(CompositorTest, AStormOfScaleChangesIsDrawnOnceAFrame) {
    start({"--frames=on-command"});
    ASSERT_TRUE(windowFrame()) << program_->errors();
    const std::size_t from = compositor_->lines().size();
    // Each change read by itself: the program has it before the next comes.
    for (int i = 0; i < 40; ++i) {
        compositor_->command(i % 2 == 0 ? "fractional 180" : "fractional 150");
        if (i % 4 < 2) compositor_->command(pointerOver(i % 4 == 0 ? kLeft : kRight));
        compositor_->command("ping");
        ASSERT_TRUE(compositor_->waitFor(R"(pong \d+)"));
    }
    compositor_->command("frame");
    const auto frame = windowFrame();
    ASSERT_TRUE(frame) << program_->errors();
    EXPECT_EQ((*frame)[1] + "x" + (*frame)[2], "355x296") << "not at the scale asked last";
    EXPECT_EQ((*frame)[4] + "x" + (*frame)[5], "284x237");
    const auto& lines = compositor_->lines();
    const auto made = std::count(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), "new wl_buffer");
    EXPECT_LE(made, 2) << "the arrow at the new whole scale, and the one frame";
    EXPECT_EQ(framesSoFar(), 2);
}


// The error box keeps its logical size and is drawn at its output's scale: buffers of that
// size times the scale (through the viewport at a fractional one), its text from the font at
// the scaled pixel size.
TEST_F(CompositorTest, TheErrorBoxIsDrawnAtTheScaleOfItsOutput) {
    struct Case {
        std::vector<std::string> options;
        double scale;
    };
    const Case cases[] = {
        {{}, 1},
        {{"--scale=2", "--without=wp_fractional_scale_manager_v1"}, 2},
        {{"--fractional=180"}, 1.5},
    };
    graphics::SizeI logical;   // of the box, from its buffer at scale 1
    int rowsAtOne = 0;         // of its text and the button's
    for (const Case& k : cases) {
        SCOPED_TRACE(k.scale);
        start(k.options, {}, true);
        const auto first = compositor_->waitFor(R"(commit surface=(\d+) role=toplevel buffer=[1-9].*)");
        ASSERT_TRUE(first) << program_->errors();
        compositor_->command(kBoxingConfigure);
        const auto box = compositor_->waitFor(R"(commit surface=(?!)" + (*first)[1] +
                                              R"( )(\d+) role=toplevel buffer=([1-9]\d*)x(\d+) scale=(\d+) viewport=(-?\d+)x(-?\d+) .*)");
        ASSERT_TRUE(box) << "no error box; " << program_->errors();
        const graphics::SizeI buffer{std::stoi((*box)[2]), std::stoi((*box)[3])};
        const auto picture = compositor_->picture((*box)[1]);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->size(), buffer);
        const int rows = testsupport::darkRows(*picture, picture->bounds());
        if (k.scale == 1) {
            logical = buffer;
            rowsAtOne = rows;
            EXPECT_EQ((*box)[4], "1");
            EXPECT_GT(rows, 15) << "two lines of text and the button's";
            continue;
        }
        const graphics::DeviceScale scale{static_cast<int>(k.scale * 120)};
        EXPECT_EQ(buffer, scale.toDevice(logical));
        if (scale.isInteger()) {
            EXPECT_EQ((*box)[4], std::to_string(scale.per120 / 120));
        } else {
            EXPECT_EQ((*box)[4], "1");
            EXPECT_EQ((*box)[5] + "x" + (*box)[6], std::to_string(logical.width) + "x" + std::to_string(logical.height));
        }
        EXPECT_GT(rows, rowsAtOne * (k.scale + 1) / 2) << "more ink rows than at scale 1";
    }
}

// At a fractional scale the box's button is hit on the device pixels it is drawn on: a point
// just beside its logical rectangle whose device pixel is the button's edge presses it.
TEST_F(CompositorTest, AtAFractionalScaleTheErrorBoxsButtonIsHitWhereItIsDrawn) {
    start({"--fractional=180"}, {}, true);
    const auto first = compositor_->waitFor(R"(commit surface=(\d+) role=toplevel buffer=[1-9].*)");
    ASSERT_TRUE(first) << program_->errors();
    compositor_->command(kBoxingConfigure);
    const std::string boxCommit = R"(commit surface=(?!)" + (*first)[1] + R"( )(\d+) role=toplevel buffer=[1-9].*)";
    const auto shown = compositor_->waitFor(boxCommit);
    ASSERT_TRUE(shown) << "no error box; " << program_->errors();
    const std::string box = (*shown)[1];
    const auto picture = compositor_->picture(box);
    ASSERT_TRUE(picture);
    // The button's device rectangle: its border's top row is the first long run of its colour
    // (text has none), its left column runs down to the bottom row.
    int left = 0, right = 0, top = -1, bottom = -1;
    for (int y = 0; y < picture->height() && top < 0; ++y) {
        for (int x = 0, run = 0; x < picture->width(); ++x) {
            run = picture->pixel(x, y) == 0xFFADADAD ? run + 1 : 0;
            if (run < 100) continue;
            top = y, left = x + 1 - run, right = x + 1;
        }
    }
    ASSERT_GE(top, 0) << "no button drawn";
    bottom = top;
    while (bottom < picture->height() && picture->pixel(left, bottom) == 0xFFADADAD) ++bottom;
    // Its logical left edge: the device one is floor(1.5 x) of it. Where that product is half a
    // pixel more than its device edge, the device pixel there reaches a third of a logical
    // pixel to the left of the logical rectangle; else the last device column does so on the
    // right (the logical width, 75, being odd).
    const int logicalLeft = (2 * left + 2) / 3;
    const double x = logicalLeft % 2 == 1 ? logicalLeft - 0.2 : logicalLeft + 75 + 0.2;
    const double y = (top + bottom) / 2 / 1.5;
    ASSERT_NE(static_cast<int>(std::floor(x)) >= logicalLeft && std::floor(x) < logicalLeft + 75,
              std::floor(x * 1.5) >= left && std::floor(x * 1.5) < right) << "a point where the two tests differ";
    compositor_->command("pointer " + std::to_string(x) + " " + std::to_string(y) + " " + box);
    compositor_->command("button press");
    ASSERT_TRUE(compositor_->waitFor(R"(commit surface=)" + box + R"( role=toplevel buffer=[1-9].*)")) << "not drawn again";
    const auto pressed = compositor_->picture(box);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->pixel(left, top), 0xFF005499) << "the button is not drawn pressed";
}

// Peers that used to crash the program (in the decoration library, on sizes it was handed
// or outputs it follows itself) or end it: the window is shown, answers, and goes on. Where
// the error box is up, its window was never drawn (its first configure beyond the memory) or
// was; the box is closed, and the window then takes a size it can draw.
struct HostilePeers : CompositorTest {
    void run(bool decorationRows);
};

void HostilePeers::run(bool decorationRows) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool boxable;                        // the error box comes up first
        const char* boxing;                  // the command that brings it up; null: it comes itself
        std::vector<std::string> commands;   // then, the box's surface named by @BOX
        bool unmaximized;                    // a configure was answered by unset_maximized
        bool decorated = false;              // ended inside the decoration library
    };
    const Case cases[] = {
        // The first configure left unacknowledged, the box up for the size cut to 16,384: the
        // decoration library crashed on the outputs' removal.
        {"a first configure of 1 x 100000, then the outputs removed", {"--outputs=2", "--first-configure=1x100000"}, false,
         nullptr, {"remove 0", "remove 1"}, false},
        {"an output removed while the error box is up, the window never drawn",
         {"--outputs=2", "--first-configure=10000x10000,maximized"}, true, nullptr, {"remove 0", "remove 1"}, false},
        {"the same with the frames drawn by the program",
         {"--outputs=2", "--first-configure=10000x10000,maximized", "--decoration=client"}, true, nullptr,
         {"remove 0", "remove 1"}, false},
        {"the error box maximised beyond 16,384", {}, true, kBoxingConfigure,
         {"configure 17000 676 maximized activated @BOX"}, true},
        {"a first configure of 25,000 x 25,000 at a preferred scale of 1/2",
         {"--fractional=60", "--first-configure=25000x25000"}, false, nullptr, {pointerOver(kLens)}, false},
        {"a version-1 wl_output beside the others", {"--old-outputs=1"}, false, nullptr, {pointerOver(kLens), "remove 1"},
         false, true},
    };
    std::string waiting;   // rows that wait for decorations of our own
    const std::string anyFrame = R"(commit surface=(\d+) role=toplevel buffer=([1-9]\d*)x(\d+) .* buffer-damage=(?!none).*)";
    for (const Case& k : cases) {
        if (k.decorated != decorationRows) continue;
        SCOPED_TRACE(k.what);
        if (k.decorated && linksDecorationLibrary()) {
            waiting += std::string(waiting.empty() ? "" : "; ") + k.what;
            continue;
        }
        start(k.options, {}, k.boxable);
        std::string window, box;
        if (!k.boxable || k.boxing != nullptr) {
            const auto frame = compositor_->waitFor(anyFrame);
            ASSERT_TRUE(frame) << program_->errors();
            window = (*frame)[1];
        }
        if (k.boxable) {
            if (k.boxing != nullptr) compositor_->command(k.boxing);
            const auto shown = compositor_->waitFor(R"(commit surface=(?!)" + window + R"( )(\d+) role=toplevel buffer=[1-9].* buffer-damage=(?!none).*)");
            ASSERT_TRUE(shown) << "no error box; " << program_->errors();
            box = (*shown)[1];
        }
        for (std::string command : k.commands) {
            if (const auto at = command.find("@BOX"); at != std::string::npos) command.replace(at + 1, 3, box);
            compositor_->command(command);
        }
        if (!box.empty()) {
            // The box answers its configure, at its own size, and closes when asked.
            EXPECT_TRUE(recorded(*compositor_, "ack " + lastConfigure(*compositor_))) << "not acknowledged";
            compositor_->command("close " + box);
        }
        // The window takes a size it can draw, and draws it.
        compositor_->command("configure 600 400 activated");
        const auto drawn = compositor_->waitFor(R"(commit surface=(?!)" + box + R"( )\d+ role=toplevel buffer=[1-9].* buffer-damage=(?!none).*)");
        EXPECT_TRUE(drawn) << "the window is not drawn; " << program_->errors();
        const auto& lines = compositor_->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "unset-maximized") > 0, k.unmaximized);
        program_->kill(SIGTERM);
        EXPECT_EQ(program_->waitExit(), 128 + SIGTERM) << "the program did not stay up; " << program_->errors();
        program_.reset();
    }
    if (!waiting.empty())
        GTEST_SKIP() << "these rows wait for decorations of our own (libdecor ends the program where it cannot "
                        "follow an output): "
                     << waiting;
}

TEST_F(HostilePeers, ConfiguresAndOutputsNeitherCrashNorEndTheProgram) { run(false); }
TEST_F(HostilePeers, OutputsTheDecorationLibraryCannotFollowDoNotEndTheProgram) { run(true); }

// A window that fits at scale 1 but not at its output's later scale is drawn at the largest
// scale at which its buffer fits (the compositor scales it up), never refused; back at a size
// that fits it is drawn at the output's scale again.
TEST_F(CompositorTest, AWindowTooLargeForItsNewScaleIsDrawnAtTheLargestThatFits) {
    struct Case {
        std::vector<std::string> options;
        const char* rescale;   // the command that makes the output denser
        const char* large;     // buffer, buffer scale, viewport of the 10,000 x 652 window then
        const char* small;     // of the 600 x 376 one
    };
    // (The compositor draws the frame: the configured size is the client area's.)
    const Case cases[] = {
        // Drawn below 2 through the viewport, which a fractional scale needs no protocol for.
        {{"--without=wp_fractional_scale_manager_v1"}, "scale 0 2", "16333x1065 1 10000x652", "1200x752 2 -1x-1"},
        // 16,384 / 10,000 of a pixel a pixel, in 120ths rounded down: 196.
        {{}, "fractional 240", "16333x1065 1 10000x652", "1200x752 1 600x376"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rescale);
        start(k.options);
        ASSERT_TRUE(windowFrame()) << program_->errors();
        const auto frameOf = [](const std::vector<std::string>& f) {
            return f[1] + "x" + f[2] + " " + f[3] + " " + f[4] + "x" + f[5];
        };
        compositor_->command("configure 10000 652 activated");
        auto frame = windowFrame();
        while (frame && (*frame)[1] != "10000") frame = windowFrame();
        ASSERT_TRUE(frame) << program_->errors();
        compositor_->command(k.rescale);
        // Over the lens: the caption changes, and the frame that shows it is at the scale taken.
        compositor_->command(pointerOver(kLens, 652 - kPaintBoxHeight));
        frame = windowFrame();
        ASSERT_TRUE(frame) << program_->errors();
        EXPECT_EQ(frameOf(*frame), k.large);
        compositor_->command("configure 600 376 activated");
        do frame = windowFrame();
        while (frame && frameOf(*frame) != k.small);
        EXPECT_TRUE(frame) << "not drawn at the output's scale again";
        // Made too large while drawn at the output's scale: the same lower scale, the size whole.
        compositor_->command("configure 10000 652 activated");
        do frame = windowFrame();
        while (frame && frameOf(*frame) != k.large);
        EXPECT_TRUE(frame) << "not drawn at the scale that fits";
        EXPECT_EQ(program_->errors(), "");
    }
}


// A compositor's numbers are bounded where they come in: an output scale to 8, a preferred
// scale to 1/2..8, XCURSOR_SIZE (times the scale) to 256. Each used to overflow an int (the
// sanitizer build stopped; the Release one drew nothing) or drew on a few pixels.
struct HostileNumbers : CompositorTest {
    void run(bool decoratedRows);
};

void HostileNumbers::run(bool decoratedRows) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::map<std::string, std::string> env;
        const char* frame;   // the first frame: buffer, buffer scale, viewport
        bool decorated;      // the decoration library draws its frame at the scale unbounded
    };
    const Case cases[] = {
        {"an output scale whose 120ths overflow int", {"--scale=17895698", "--without=wp_fractional_scale_manager_v1"}, {},
         "2272x1896 8 -1x-1", true},
        {"an output scale of 1000", {"--scale=1000", "--without=wp_fractional_scale_manager_v1"}, {}, "2272x1896 8 -1x-1",
         true},
        {"XCURSOR_SIZE times the scale overflows int", {"--scale=2", "--without=wp_fractional_scale_manager_v1"},
         {{"XCURSOR_SIZE", "2000000000"}}, "568x474 2 -1x-1", false},
        {"XCURSOR_SIZE past long", {}, {{"XCURSOR_SIZE", "99999999999999999999"}}, "284x237 1 -1x-1", false},
        {"a preferred scale of 1/120", {"--fractional=1"}, {}, "142x119 1 284x237", false},
        {"a preferred scale of 2^32 - 1", {"--fractional=4294967295"}, {}, "2272x1896 1 284x237", false},
    };
    std::string waiting;   // rows whose rest waits for decorations of our own
    for (const Case& k : cases) {
        if (k.decorated != decoratedRows) continue;
        SCOPED_TRACE(k.what);
        if (k.decorated && linksDecorationLibrary()) {
            waiting += std::string(waiting.empty() ? "" : "; ") + k.what;
            continue;
        }
        start(k.options, k.env);
        const auto frame = windowFrame();
        ASSERT_TRUE(frame) << program_->errors();
        EXPECT_EQ((*frame)[1] + "x" + (*frame)[2] + " " + (*frame)[3] + " " + (*frame)[4] + "x" + (*frame)[5], k.frame);
        // Alive and answering: a caption-changing move is drawn.
        compositor_->command(pointerOver(kLens));
        EXPECT_TRUE(windowFrame()) << program_->errors();
        EXPECT_EQ(program_->errors(), "");
    }
    if (!waiting.empty())
        GTEST_SKIP() << "these rows wait for decorations of our own (libdecor's plugin allocates its frame at the "
                        "output's scale unbounded, and fails or crashes): "
                     << waiting;
}

TEST_F(HostileNumbers, AbsurdPreferredScalesAndCursorSizesAreBoundedWhereTheyComeIn) { run(false); }
TEST_F(HostileNumbers, AbsurdOutputScalesAreBoundedWhereTheyComeIn) { run(true); }

// (The scene at 2 from the start is the desktops' suite's; here the scales it changes to.)
TEST_F(CompositorTest, AtAnOutputScaleOfTwoBuffersAreTwiceTheClientSizeAndFollowItsChanges) {
    start({"--scale=2", "--without=wp_fractional_scale_manager_v1"});
    auto frame = windowFrame();
    ASSERT_TRUE(frame) << program_->errors();
    EXPECT_EQ((*frame)[1] + "x" + (*frame)[2], "568x474");
    EXPECT_EQ((*frame)[3], "2");
    EXPECT_EQ((*frame)[4], "-1") << "no viewport for an integer scale";
    EXPECT_EQ((*frame)[7], "0,0,568,474") << "damage in buffer pixels";
    // The label's change is damaged in buffer pixels, within the strip's 60 rows.
    compositor_->command(pointerOver(kLens));
    const auto damage = nextBufferDamage();
    ASSERT_TRUE(damage);
    EXPECT_GE(damage->width, 100) << "the caption's width in device pixels";
    EXPECT_LE(damage->bottom(), 60);
    // The label's is the second frame: the window used to be drawn whole twice as it opened,
    // for the output's scale and again for the first configure.
    EXPECT_EQ(framesSoFar(), 2);

    // The output's scale changes under the window: a new frame at the new scale at once.
    for (const auto& [scale, size] : {std::pair{"1", "284x237"}, std::pair{"3", "852x711"}}) {
        SCOPED_TRACE(scale);
        compositor_->command(std::string("scale 0 ") + scale);
        do frame = windowFrame();
        while (frame && (*frame)[3] != scale);
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)[1] + "x" + (*frame)[2], size);
        const auto picture = compositor_->picture();
        ASSERT_TRUE(picture);
        EXPECT_TRUE(exactScene(*picture, std::stoi(scale) * 120));
    }
    // The arrow from the theme at twice its size, at buffer scale 2.
    EXPECT_TRUE(std::any_of(compositor_->lines().begin(), compositor_->lines().end(), [](const std::string& l) {
        return l.find("buffer=48x48 scale=2") != std::string::npos;
    })) << "no arrow of 48 at scale 2";
}

TEST_F(CompositorTest, OnTwoOutputsTheWindowIsDrawnAtTheLargestScaleOfThoseItIsOn) {
    start({"--outputs=2", "--without=wp_fractional_scale_manager_v1"});
    ASSERT_TRUE(windowFrame()) << program_->errors();
    compositor_->command("scale 1 2");
    struct Step {
        const char* command;
        const char* scale;   // of the next frame
        bool kept;           // the scale stays: no frame of its own
    };
    const Step steps[] = {{"enter 1", "2", false}, {"leave 0", "2", true}, {"enter 0", "2", true}, {"leave 1", "1", false}};
    // A step that keeps the scale is seen in the next frame drawn for another reason: a move
    // that changes the caption, read after the step, drawn at the scale the window is at then.
    const std::string captionMoves[] = {pointerOver(kLens), pointerOver(kOutside)};
    int moves = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        compositor_->command(step.command);
        if (step.kept) compositor_->command(captionMoves[moves++ % 2]);
        auto frame = windowFrame();
        while (!step.kept && frame && (*frame)[3] != step.scale) frame = windowFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)[3], step.scale);
        EXPECT_EQ((*frame)[1], std::to_string(284 * std::stoi(step.scale)));
    }
}

// At a fractional scale the buffer is the client size times it, rounded, shown through the
// viewport on the logical size at buffer scale 1, and a change of the preferred scale is drawn
// exactly at once. (The scene and the rim's device pixels at 1.5 from the start are the
// desktops' suite's.)
TEST_F(CompositorTest, AtAFractionalScaleTheViewportShowsTheBufferAndFollowsItsChanges) {
    start({"--fractional=150"});
    auto frame = windowFrame();
    ASSERT_TRUE(frame) << program_->errors();
    EXPECT_EQ((*frame)[1] + "x" + (*frame)[2], "355x296");
    EXPECT_EQ((*frame)[3], "1");
    EXPECT_EQ((*frame)[4] + "x" + (*frame)[5], "284x237");

    compositor_->command("fractional 180");
    do frame = windowFrame();
    while (frame && (*frame)[1] != "426");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[2], "356");
    EXPECT_EQ((*frame)[4] + "x" + (*frame)[5], "284x237");
    const auto picture = compositor_->picture();
    ASSERT_TRUE(picture);
    EXPECT_TRUE(exactScene(*picture, 180));
}

} // namespace

namespace {

using backends::wayland::ScaleTracker;
using graphics::DeviceScale;

// The tracker keeps only which outputs the window is on; each output owns its scale, applied
// at its done event and read from there.
TEST(ScaleTracker, TheLargestAppliedScaleOfTheOutputsEnteredAndThePreferredFractionalOneAboveAll) {
    using Outputs = std::vector<backends::wayland::OutputScale>;
    struct Step {
        const char* what;
        void (*apply)(ScaleTracker&, Outputs&);
        int per120;
    };
    const Step steps[] = {
        {"nothing known", [](ScaleTracker&, Outputs&) {}, 120},
        {"an output told 2, not yet done", [](ScaleTracker&, Outputs& o) { o.push_back({1, 2, 0}); }, 120},
        {"its done: its scale, not yet entered", [](ScaleTracker&, Outputs& o) { o[0].applied = 2; }, 240},
        {"a second output at 1: outputs disagree, 1 until entered", [](ScaleTracker&, Outputs& o) { o.push_back({2, 1, 1}); }, 120},
        {"on the output at 1", [](ScaleTracker& t, Outputs&) { t.enter(2); }, 120},
        {"on both: the largest", [](ScaleTracker& t, Outputs&) { t.enter(1); }, 240},
        {"left the dense one", [](ScaleTracker& t, Outputs&) { t.leave(1); }, 120},
        {"its output told 3: pending until done", [](ScaleTracker&, Outputs& o) { o[1].pending = 3; }, 120},
        {"done", [](ScaleTracker&, Outputs& o) { o[1].applied = o[1].pending; }, 360},
        {"a preferred fractional scale decides alone", [](ScaleTracker& t, Outputs&) { t.preferred(150); }, 150},
        {"the output it is on goes", [](ScaleTracker&, Outputs& o) { o.pop_back(); }, 150},
        {"no preferred scale any more: the one output left", [](ScaleTracker& t, Outputs&) { t.preferred(0); }, 240},
    };
    ScaleTracker tracker;
    Outputs outputs;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.apply(tracker, outputs);
        EXPECT_EQ(tracker.scale(outputs), DeviceScale{s.per120});
    }
}

// Ctrl+Q and Ctrl+W close the window as its frame's close does, exit code 0, read through the
// keymap the compositor sends and the modifiers it reports: pressed by the key that carries
// the letter in that keymap (in French and Dvorak not the key of Q or W on a US keyboard).
// Escape, and the letter without Ctrl, do nothing: the caption of a later move still comes.
TEST_F(CompositorTest, CtrlQAndCtrlWCloseTheWindowWhereverTheKeymapPutsThem) {
    struct Case { const char* keymap; const char* letter; };
    const Case cases[] = {{"us", "q"}, {"us", "w"}, {"fr", "q"}, {"fr", "w"}, {"de:dvorak", "q"}, {"de:dvorak", "w"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.keymap) + ", Ctrl+" + k.letter);
        start({std::string("--keymap=") + k.keymap});
        ASSERT_TRUE(windowFrame()) << program_->errors();
        compositor_->command("key Escape");
        compositor_->command(std::string("key ") + k.letter);
        compositor_->command(pointerOver(kLeft));
        ASSERT_TRUE(windowFrame()) << "closed by a key that is no shortcut; " << program_->errors();
        compositor_->command(std::string("key ") + k.letter + " ctrl");
        EXPECT_EQ(program_->waitExit(), 0) << program_->errors();
        program_.reset();
    }
}

// A finger stands for the pointer: where it touches, the window shows what a pointer there
// would make it show. The first finger down counts until it lifts or the sequence is
// cancelled, and others meanwhile do nothing; a move off the window and the lift leave the
// label as it is. Every step below changes the caption, or would if it were taken wrongly, so
// that the next frame tells which step was taken.
TEST_F(CompositorTest, AFingerStandsForThePointer) {
    start();
    ASSERT_TRUE(windowFrame()) << program_->errors();
    // The client point over a point of the paint area.
    const auto at = [](const CirclePoint& p) { return std::to_string(p.x) + " " + std::to_string(p.y + kStripHeight); };
    // The label's strip of the next frame, its ink marked.
    const auto nextStrip = [&] { return windowFrame() ? inkOfRows(kStripHeight) : std::vector<bool>{}; };
    // What the pointer makes the label show over each point.
    std::map<std::u16string_view, std::vector<bool>> shown;
    for (const CirclePoint* p : {&kLeft, &kRight, &kLens, &kOutside}) {
        compositor_->command("pointer " + at(*p));
        shown[p->report] = nextStrip();
        ASSERT_FALSE(shown[p->report].empty()) << testsupport::utf8(p->report);
    }
    const std::string row = " " + std::to_string(kLeft.y + kStripHeight);   // beyond the window's sides on it
    struct Step {
        std::vector<std::string> commands;
        std::u16string_view shows;   // the caption of the frame that follows them
    };
    const Step steps[] = {
        {{"touch down 1 " + at(kLeft)}, kLeft.report},
        {{"touch motion 1 " + at(kRight)}, kRight.report},
        {{"touch motion 1 " + at(kLens)}, kLens.report},
        {{"touch down 2 " + at(kLeft), "touch motion 2 " + at(kRight), "touch motion 1 " + at(kOutside)}, kOutside.report},
        {{"touch motion 1 " + at(kLens)}, kLens.report},
        {{"touch motion 1 400" + row, "touch motion 1 -30" + row, "touch up 1", "touch up 2", "touch down 3 " + at(kLeft)},
         kLeft.report},
        {{"touch motion 3 " + at(kRight)}, kRight.report},
        {{"touch cancel", "touch motion 3 " + at(kLens), "touch down 4 " + at(kOutside)}, kOutside.report},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.commands.back());
        for (const std::string& c : step.commands) compositor_->command(c);
        EXPECT_TRUE(nextStrip() == shown[step.shows]) << "the frame does not show \"" << testsupport::utf8(step.shows) << '"';
    }
    // The compositor draws the frame: no touch of the window's is a move.
    const auto& lines = compositor_->lines();
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("move ", 0) == 0; }));
}

} // namespace

namespace {

// The frame the program draws where the compositor draws none, floating free and active.
toolkit::decorations::WindowFrame ourFrame() {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    return frame;
}

std::string bufferOf(graphics::SizeI s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Whether the window's newest frame, now or within a while, is a buffer of `size`.
bool framedAs(TestCompositor& compositor, graphics::SizeI size) {
    compositor.command("sync");
    const std::string want = bufferOf(size);
    const std::regex commit(kWindowCommit);
    const auto newest = [&]() -> std::string {
        const auto& lines = compositor.lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            std::smatch m;
            if (std::regex_match(*it, m, commit) && m[1] != "0" && m[7] != "none") return m[1].str() + "x" + m[2].str();
        }
        return {};
    };
    if (newest() == want) return true;
    for (int i = 0; i < 40; ++i) {
        if (!compositor.waitFor(kWindowCommit, std::chrono::milliseconds(500))) continue;
        if (newest() == want) return true;
    }
    return false;
}

} // namespace

// The compositor draws the frame only where it offers to and says so; anything else (a
// compositor that draws none, asks the client to, answers with a mode that does not exist,
// changes its mind every millisecond or tells a mode before it was asked) gets the program's
// own, and never a protocol error. A
// window of the program's own frame tells the compositor where the window lies in its surface,
// without the margin that grips the edges.
TEST_F(CompositorTest, TheFrameIsTheCompositorsWhereItSaysSoAndTheProgramsOwnElse) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool own;
    };
    const Case cases[] = {
        {"server-side", {}, false},
        {"client-side", {"--decoration=client"}, true},
        {"no decoration manager", {"--without=zxdg_decoration_manager_v1"}, true},
        {"a mode that does not exist", {"--decoration=unknown"}, true},
        {"a mode changing every millisecond", {"--decoration=flap"}, true},
        {"a mode told before any request, and none answering it", {"--decoration=early"}, true},
    };
    const toolkit::decorations::WindowFrame frame = ourFrame();
    const graphics::SizeI framed = frame.surfaceSize({284, 237});
    const toolkit::FrameLayout l = frame.layout();
    const std::string geometry = "geometry " + std::to_string(l.margin.left) + "," + std::to_string(l.margin.top) + "," +
                                 std::to_string(framed.width - l.margin.left - l.margin.right) + "," +
                                 std::to_string(framed.height - l.margin.top - l.margin.bottom);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        start(k.options);
        ASSERT_TRUE(windowFrame()) << program_->errors();
        EXPECT_TRUE(framedAs(*compositor_, k.own ? framed : graphics::SizeI{284, 237})) << program_->errors();
        const auto& lines = compositor_->lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), geometry) > 0, k.own) << [&] {
            std::string all;
            for (const std::string& line : lines)
                if (line.rfind("geometry", 0) == 0 || line.rfind("commit", 0) == 0 || line.rfind("decoration", 0) == 0) all += line + "\n";
            return all;
        }();
        if (k.options.empty() || k.options[0].rfind("--decoration", 0) == 0) {
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "decoration-mode 2"), 1) << "server-side asked for once";
        }
        program_->kill(SIGTERM);
        EXPECT_EQ(program_->waitExit(), 128 + SIGTERM) << "the program did not stay up; " << program_->errors();
        EXPECT_EQ(program_->errors(), "");
        program_.reset();
    }
    // The decoration manager gone: nobody draws the frame the compositor drew, so the program does.
    start();
    ASSERT_TRUE(framedAs(*compositor_, {284, 237})) << program_->errors();
    compositor_->command("remove zxdg_decoration_manager_v1");
    EXPECT_TRUE(recorded(*compositor_, "decoration destroyed"));
    EXPECT_TRUE(framedAs(*compositor_, framed)) << program_->errors();
    EXPECT_EQ(program_->errors(), "");
}

// A configure too small for the frame (10 x 10 with its title bar of 30) is taken: the frame
// drawn as far as it goes round a client area of nothing, read and written only in its buffer
// (the sanitizer build checks that).
TEST_F(CompositorTest, AConfigureTooSmallForTheFrameDrawsWhatFits) {
    start({"--decoration=client"});
    ASSERT_TRUE(windowFrame()) << program_->errors();
    compositor_->command("configure 10 10 activated");
    EXPECT_TRUE(recorded(*compositor_, "ack " + lastConfigure(*compositor_)));
    const toolkit::decorations::WindowFrame frame = ourFrame();
    EXPECT_TRUE(framedAs(*compositor_, frame.surfaceSize(frame.clientFor({10, 10})))) << program_->errors();
    compositor_->command("configure 600 400 activated");
    EXPECT_TRUE(framedAs(*compositor_, frame.surfaceSize(frame.clientFor({600, 400})))) << program_->errors();
    EXPECT_EQ(program_->errors(), "");
}

// At 1.5 the frame is drawn at the device scale from the client area's own rules: every row of
// its left line has the line's colour and no other, the margin beyond it is clear, the client
// area starts on the device pixel the rule gives, and the buffer is the surface times 1.5.
TEST_F(CompositorTest, AtAFractionalScaleTheFrameIsSharp) {
    start({"--decoration=client", "--fractional=180"});
    const toolkit::decorations::WindowFrame frame = ourFrame();
    const graphics::DeviceScale scale{180};
    ASSERT_TRUE(framedAs(*compositor_, scale.toDevice(frame.surfaceSize({284, 237})))) << program_->errors();
    const auto picture = compositor_->picture();
    ASSERT_TRUE(picture);
    const graphics::RectI c = frame.clientRect({284, 237}, scale);
    const std::uint32_t line = picture->pixel(c.x - 1, c.y);
    EXPECT_EQ(line >> 24, 0xFFu) << "the line is opaque";
    for (int y = c.y; y < c.bottom(); ++y) {
        ASSERT_EQ(picture->pixel(c.x - 1, y), line) << y;
        ASSERT_EQ(picture->pixel(c.x - scale.toDevice(1) - 1, y) >> 24, 0u) << "the margin is clear at " << y;
        ASSERT_EQ(picture->pixel(c.right(), y), line) << y;
    }
    // The paint area's white meets the line with no blended column between.
    const std::uint32_t white = picture->pixel(c.x, c.bottom() - 1);
    EXPECT_EQ(white, 0xFFFFFFFFu);
    EXPECT_EQ(program_->errors(), "");
}

// On a frame of the program's own a finger does what the pointer's left button does: put down
// on the title bar it asks the compositor to move the window with that touch-down's serial,
// and lifted over the Close button it closes the window (exit code 0), but not when it slid
// off the button first. A finger that went down on the frame is the frame's: moved over the
// circles it changes no label. One on the client area stands for the pointer there.
TEST_F(CompositorTest, AFingerOnOurFrameMovesTheWindowOrClosesItAndLeavesTheLabel) {
    start({"--decoration=client"});
    const toolkit::decorations::WindowFrame frame = ourFrame();
    const graphics::SizeI client{284, 237};
    ASSERT_TRUE(framedAs(*compositor_, frame.surfaceSize(client))) << program_->errors();
    // The title's face is read once the first frame is out, and the title comes in the second:
    // read before the first move, so that the move's frame is the next.
    while (framesSoFar() < 2) ASSERT_TRUE(windowFrame()) << "no frame brought the title";
    const toolkit::FrameLayout l = frame.layout();
    const int ox = l.margin.left + l.border.left, oy = l.margin.top + l.border.top;
    // Surface points, from client ones.
    const auto at = [&](int x, int y) { return std::to_string(x + ox) + " " + std::to_string(y + oy); };
    const graphics::PointI bar{client.width / 3, -l.border.top / 2};
    const graphics::PointI close{client.width - toolkit::decorations::WindowFrame::kButtonWidth / 2, -l.border.top / 2};
    ASSERT_EQ(frame.hitTest(bar, client).zone, toolkit::decorations::FrameZone::TitleBar);
    ASSERT_EQ(frame.hitTest(close, client).zone, toolkit::decorations::FrameZone::CloseButton);
    // The label's strip of the next frame, its ink marked (the client area's top rows).
    const auto nextStrip = [&] {
        std::vector<bool> ink;
        if (!windowFrame()) return ink;
        const auto p = compositor_->picture();
        if (!p) return ink;
        for (int y = oy; y < oy + kStripHeight; ++y)
            for (int x = ox; x < ox + client.width; ++x) {
                const graphics::ARGB c = p->pixel(x, y);
                ink.push_back(std::max({(c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu}) <= 0x50u);
            }
        return ink;
    };
    // Surface points over points of the paint area.
    const auto over = [&](const CirclePoint& p) { return at(p.x, p.y + kStripHeight); };
    std::map<std::u16string_view, std::vector<bool>> shown;
    for (const CirclePoint* p : {&kLeft, &kRight, &kLens}) {
        compositor_->command("pointer " + over(*p));
        shown[p->report] = nextStrip();
        ASSERT_FALSE(shown[p->report].empty()) << testsupport::utf8(p->report);
    }
    ASSERT_NE(shown[kLeft.report], shown[kRight.report]);
    ASSERT_NE(shown[kRight.report], shown[kLens.report]);
    const auto lastTouchDown = [&] {
        const std::regex down(R"(touch down \d+ serial (\d+))");
        const auto& lines = compositor_->lines();
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            std::smatch m;
            if (std::regex_match(*it, m, down)) return m[1].str();
        }
        return std::string("none");
    };

    // On the client area: the pointer's caption there.
    compositor_->command("touch down 1 " + over(kLeft));
    EXPECT_TRUE(nextStrip() == shown[kLeft.report]) << "a finger on the client area, beside our frame";
    compositor_->command("touch up 1");

    // On the bar: a move with its serial, and the circles it then slides over change nothing.
    // The pointer brought onto Close lights it: that frame shows the label as it is then.
    compositor_->command("touch down 2 " + at(bar.x, bar.y));
    EXPECT_TRUE(recorded(*compositor_, "move " + lastTouchDown())) << program_->errors();
    compositor_->command("touch motion 2 " + over(kRight));
    compositor_->command("touch up 2");
    compositor_->command("pointer " + at(close.x, close.y));
    EXPECT_TRUE(nextStrip() == shown[kLeft.report]) << "a finger from the bar changed the label";

    // On Close, slid off onto the circles and lifted there: nothing closes, no label changes
    // (each frame of the button's looks shows the label; the pointer brought off Close and
    // back lights it again, so that one frame at least comes after the lift).
    compositor_->command("touch down 3 " + at(close.x, close.y));
    compositor_->command("touch motion 3 " + over(kRight));
    compositor_->command("touch up 3");
    compositor_->command("pointer " + at(bar.x, bar.y));
    compositor_->command("pointer " + at(close.x, close.y));
    EXPECT_TRUE(nextStrip() == shown[kLeft.report]) << "closed, or the label changed; " << program_->errors();

    // On Close and lifted there: closed.
    compositor_->command("touch down 4 " + at(close.x, close.y));
    compositor_->command("touch up 4");
    EXPECT_EQ(program_->waitExit(), 0) << program_->errors();
    EXPECT_EQ(program_->errors(), "");
}

// The error box gets the frame too, a title and a close button, not resizable: its close
// button closes it, and the main window, which waited meanwhile, takes its next size.
TEST_F(CompositorTest, TheErrorBoxHasTheFrameAndItsCloseButtonClosesIt) {
    start({"--decoration=client"}, {}, true);
    ASSERT_TRUE(windowFrame()) << program_->errors();
    const auto main = compositor_->waitFor(R"(commit surface=(\d+) role=toplevel .*)");
    ASSERT_TRUE(main);
    compositor_->command(kBoxingConfigure);
    const auto shown = compositor_->waitFor(R"(commit surface=(?!)" + (*main)[1] +
                                            R"( )(\d+) role=toplevel buffer=([1-9]\d*)x(\d+) .* buffer-damage=(?!none).*)");
    ASSERT_TRUE(shown) << "no error box; " << program_->errors();
    const std::string box = (*shown)[1];
    toolkit::decorations::WindowFrame boxFrame({"x", false, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    boxFrame.setStates(states);
    EXPECT_EQ(boxFrame.layout().margin, toolkit::FrameInsets{}) << "not resizable: no margin";
    // Its frame comes with its configure: the frames after the first are framed.
    compositor_->command("ping");
    const auto picture = compositor_->picture(box);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixel(0, picture->height() / 2) >> 24, 0xFFu) << "the box's frame line";
    const int width = picture->width();
    compositor_->command("pointer " + std::to_string(width - 10) + " 15 " + box);
    compositor_->command("button press");
    compositor_->command("button release");
    compositor_->command("configure 600 400 activated");
    const toolkit::decorations::WindowFrame frame = ourFrame();
    EXPECT_TRUE(framedAs(*compositor_, frame.surfaceSize(frame.clientFor({600, 400})))) << "the box did not go; " << program_->errors();
    EXPECT_EQ(program_->errors(), "");
}
