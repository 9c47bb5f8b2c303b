// The whole program (build/region-demo) as a client of the compositor for tests, which
// records what it sends: buffer sizes, buffer scales, viewports and damage, at the output
// scales and preferred fractional scales a test sets.
#include <gtest/gtest.h>

#include "Pictures.h"
#include "backends/wayland/ScaleTracker.h"
#include "TestCompositorSupport.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <regex>
#include <string>

namespace {

using waylandtest::TestCompositor;
using x11test::Process;

// The last commit of the window's own surface in the compositor's record.
constexpr const char* kWindowCommit =
    R"(commit surface=\d+ role=toplevel buffer=(\d+)x(\d+) scale=(\d+) viewport=(-?\d+)x(-?\d+) damage=(\S+) buffer-damage=(\S+))";

class CompositorTest : public testing::Test {
protected:
    void start(const std::vector<std::string>& options = {}) {
        compositor_ = std::make_unique<TestCompositor>(options);
        auto env = compositor_->clientEnvironment();
        env["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" WAYLAND_LSAN_SUPPRESSIONS;
        program_ = std::make_unique<Process>(std::vector<std::string>{WAYLAND_PROGRAM}, env);
    }
    void TearDown() override {
        if (program_) {
            program_->kill(SIGTERM);
            program_->waitExit();
        }
    }
    // The next commit of the window with a buffer: {width, height, scale, viewport w, h, damage, buffer damage}.
    std::optional<std::vector<std::string>> windowFrame() {
        for (;;) {
            auto m = compositor_->waitFor(kWindowCommit);
            if (!m || (*m)[1] != "0") return m;
        }
    }

    std::unique_ptr<TestCompositor> compositor_;
    std::unique_ptr<Process> program_;
};

TEST_F(CompositorTest, TheWindowShowsTheSceneInBuffersOfItsClientSize) {
    start();
    const auto frame = windowFrame();
    ASSERT_TRUE(frame) << program_->errors();
    EXPECT_EQ((*frame)[1], "284");
    EXPECT_EQ((*frame)[2], "237");
    EXPECT_EQ((*frame)[3], "1");
    EXPECT_EQ((*frame)[4], "-1") << "no viewport at scale 1";
    EXPECT_EQ((*frame)[7], "0,0,284,237") << "the first frame is damaged whole, in buffer pixels";
    const auto picture = compositor_->picture();
    ASSERT_TRUE(picture);
    for (int y = x11test::kStripHeight; y < picture->height(); ++y) {
        for (int x = 0; x < picture->width(); ++x) {
            if (const auto want = x11test::sceneColourAt(x, y, x11test::kStripHeight)) {
                ASSERT_EQ(picture->pixel(x, y), *want) << x << ", " << y;
            }
        }
    }

    // Over the lens the label changes, and only the strip is damaged.
    compositor_->command("pointer 140.5 125.5");
    const auto moved = windowFrame();
    ASSERT_TRUE(moved);
    const std::regex strip(R"((\d+),(\d+),(\d+),(\d+))");
    std::smatch r;
    ASSERT_TRUE(std::regex_match((*moved)[7], r, strip)) << (*moved)[7];
    EXPECT_LE(std::stoi(r[2]) + std::stoi(r[4]), x11test::kStripHeight);
}

// Maximised on an output wider than a frame can be, the window used to commit a smaller one
// after acknowledging the size, which a compositor refuses with a protocol error.
TEST_F(CompositorTest, ASizeBeyondWhatCanBeDrawnIsNeverTakenAndTheErrorBoxShows) {
    start();
    const auto first = compositor_->waitFor(R"(commit surface=(\d+) role=toplevel buffer=284x237 .*)");
    ASSERT_TRUE(first) << program_->errors();
    const std::string window = (*first)[1];
    compositor_->command("configure 17000 676 maximized activated");
    const auto configure = std::find_if(compositor_->lines().rbegin(), compositor_->lines().rend(),
                                        [](const std::string& l) { return l.rfind("configure ", 0) == 0; });
    ASSERT_NE(configure, compositor_->lines().rend());
    const std::string serial = configure->substr(10);
    // The error box comes up: a toplevel titled with the program's name.
    ASSERT_TRUE(compositor_->waitFor("title region-demo")) << "no error box; " << program_->errors();
    ASSERT_TRUE(compositor_->waitFor(R"(commit surface=(?!)" + window + R"( )\d+ role=toplevel buffer=[1-9].*)"));
    const std::regex commit("commit surface=" + window + R"( role=toplevel buffer=(\d+x\d+) .*)");
    for (const std::string& line : compositor_->lines()) {
        EXPECT_NE(line, "ack " + serial) << "the size was acknowledged";
        std::smatch m;
        if (std::regex_match(line, m, commit) && m[1] != "0x0") {
            EXPECT_EQ(m[1], "284x237") << line;
        }
    }
    EXPECT_EQ(program_->errors(), "");
}

} // namespace

namespace {

using backends::wayland::ScaleTracker;
using graphics::DeviceScale;

TEST(ScaleTracker, TheLargestScaleOfTheOutputsEnteredAndThePreferredFractionalOneAboveAll) {
    struct Step {
        const char* what;
        void (*apply)(ScaleTracker&);
        int per120;
    };
    const Step steps[] = {
        {"nothing known", [](ScaleTracker&) {}, 120},
        {"one output at 2, not yet entered: its scale", [](ScaleTracker& t) { t.outputScale(1, 2); }, 240},
        {"a second output at 1: outputs disagree, 1 until entered", [](ScaleTracker& t) { t.outputScale(2, 1); }, 120},
        {"on the output at 1", [](ScaleTracker& t) { t.enter(2); }, 120},
        {"on both: the largest", [](ScaleTracker& t) { t.enter(1); }, 240},
        {"left the dense one", [](ScaleTracker& t) { t.leave(1); }, 120},
        {"its output's scale changes", [](ScaleTracker& t) { t.outputScale(2, 3); }, 360},
        {"a preferred fractional scale decides alone", [](ScaleTracker& t) { t.preferred(150); }, 150},
        {"the output it is on goes", [](ScaleTracker& t) { t.outputGone(2); }, 150},
        {"no preferred scale any more: the outputs again", [](ScaleTracker& t) { t.preferred(0); }, 240},
        {"a scale below 1 counts as 1", [](ScaleTracker& t) { t.outputScale(1, 0); }, 120},
    };
    ScaleTracker tracker;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.apply(tracker);
        EXPECT_EQ(tracker.scale(), DeviceScale{s.per120});
    }
}

} // namespace
