// What reaches the compositor in one commit after a configure: the acknowledgement, the window
// geometry of the new size and a buffer of that size, together. A commit with the ack and the
// old buffer (or the new geometry over the old buffer) shows the old pixels at the new size.
#include <gtest/gtest.h>

#include "TestCompositor.h"

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using waylandtest::TestCompositor;

constexpr const char* kCommit =
    R"(commit surface=\d+ role=toplevel buffer=(\d+)x(\d+) scale=(\d+) viewport=(-?\d+)x(-?\d+) .*)";

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
std::string str(Size s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

class AckTest : public testing::Test {
protected:
    void start(const std::vector<std::string>& options = {}) {
        compositor_ = std::make_unique<TestCompositor>(options);
        program_ = std::make_unique<testsupport::Process>(std::vector<std::string>{WAYLAND_PROGRAM},
                                                          compositor_->clientEnvironment());
        ASSERT_TRUE(compositor_->waitFor(R"(commit surface=\d+ role=toplevel buffer=284x237 .*)")) << program_->errors();
    }
    void TearDown() override {
        if (!program_) return;
        compositor_->command("close");
        EXPECT_EQ(program_->waitExit(), 0) << program_->errors();
    }
    // A configure of `size` to the window; its serial remembered with its size.
    void configure(Size size, const std::string& states = "activated") {
        compositor_->command("configure " + std::to_string(size.width) + " " + std::to_string(size.height) + " " + states);
        const auto& lines = compositor_->lines();
        for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
            if (l->rfind("configure ", 0) == 0) {
                sizes_[l->substr(10)] = size;
                return;
            }
        }
        ADD_FAILURE() << "no configure recorded";
    }
    // Waits until the window shows a buffer of `size` with its acknowledgement made.
    void awaitShown(Size size) {
        const std::string shown = std::string(R"(commit surface=\d+ role=toplevel buffer=)") + str(size) + " .*";
        const std::regex line(shown);
        const auto& lines = compositor_->lines();
        if (std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, line); })) return;
        ASSERT_TRUE(compositor_->waitFor(shown)) << program_->errors();
    }
    // The first commit of the record that acknowledges a configure of one size while its
    // window geometry or its buffer has another (the server draws the frame here, so the
    // geometry is the buffer's whole logical size); nullopt if every commit is whole.
    std::optional<std::string> tornCommit() const {
        const std::regex commit(kCommit), ack(R"(ack (\d+))"), geometry(R"(geometry (-?\d+),(-?\d+),(\d+),(\d+))");
        std::optional<Size> acked, shownGeometry, pendingGeometry;
        std::string previous;
        for (const std::string& l : compositor_->lines()) {
            std::smatch m;
            if (std::regex_match(l, m, ack)) {
                const auto s = sizes_.find(m[1]);
                acked = s != sizes_.end() && s->second.width > 0 ? std::optional(s->second) : std::nullopt;
            } else if (std::regex_match(l, m, geometry)) {
                pendingGeometry = Size{std::stoi(m[3]), std::stoi(m[4])};
            } else if (std::regex_match(l, m, commit)) {
                if (pendingGeometry) shownGeometry = std::exchange(pendingGeometry, std::nullopt);
                const int scale = std::stoi(m[3]);
                const Size buffer = std::stoi(m[4]) > 0 ? Size{std::stoi(m[4]), std::stoi(m[5])}
                                                        : Size{std::stoi(m[1]) / scale, std::stoi(m[2]) / scale};
                const std::string at = "\n  after " + previous + "\n  " + l;
                if (acked && shownGeometry != acked)
                    return "the ack of a configure of " + str(*acked) + " committed with the geometry " +
                           (shownGeometry ? str(*shownGeometry) : "none") + at;
                if (shownGeometry && buffer != *shownGeometry && buffer.width > 0)
                    return "a buffer of " + str(buffer) + " committed under the geometry " + str(*shownGeometry) + at;
                acked.reset();
            }
            if (l.rfind("ack", 0) == 0 || l.rfind("geometry", 0) == 0 || l.rfind("commit", 0) == 0) previous = l;
        }
        return std::nullopt;
    }

    // No torn commit in the record; then the program closed, for the next case to start anew.
    void expectWholeAndEnd() {
        const auto torn = tornCommit();
        EXPECT_FALSE(torn) << *torn;
        TearDown();
        program_.reset();
        sizes_.clear();
    }

    std::unique_ptr<TestCompositor> compositor_;
    std::unique_ptr<testsupport::Process> program_;
    std::map<std::string, Size> sizes_;   // of each configure sent, by serial
};

// Configures one at a time, in pairs the program reads together or apart, with and without a
// change of state, while frames are answered at once or held.
TEST_F(AckTest, AConfiguresAckGoesWithTheGeometryAndTheBufferOfItsSize) {
    struct Step {
        Size size;
        const char* states;
        bool awaited;   // the program shows it before the next step comes
    };
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one at a time", {}, {{{600, 400}, "activated", true}, {{500, 300}, "activated", true}}},
        {"a new state with the size", {}, {{{700, 500}, "maximized activated", true}, {{400, 300}, "activated", true}}},
        {"then the same size in another state", {},
         {{{600, 400}, "activated", false}, {{600, 400}, "", false}, {{620, 420}, "activated", true}}},
        {"a new size, then the state alone", {},
         {{{640, 400}, "activated", false}, {{640, 400}, "maximized activated", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.options);
        if (HasFatalFailure()) return;
        for (const Step& s : c.steps) {
            configure(s.size, s.states);
            if (s.awaited) awaitShown(s.size);
            if (HasFatalFailure()) return;
        }
        expectWholeAndEnd();
    }
}

// The program stopped while the compositor sends, so that it reads all of it in one go, in
// several reads of 4 KiB (libwayland's): a configure, pings to fill a read or two, then what
// follows it. A configure read after a new size's, before the paint (it used to be acknowledged
// alone at once, since its size was no change), and a frame callback read after a new size
// with a new state (it used to commit the acknowledgement waiting, since no resize was queued)
// each committed the new size's ack over the old buffer.
TEST_F(AckTest, WhatIsReadBetweenANewSizeAndItsPaintCommitsNoAckOverTheOldBuffer) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        Size size;
        const char* states;
        bool thenFrame;   // after the padding: the frame callback, else the same size unactivated
    };
    const Case cases[] = {
        {"the same size in another state", {}, {600, 400}, "activated", false},
        {"the frame callback after a new state", {"--frames=on-command"}, {600, 400}, "maximized activated", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.options);
        if (HasFatalFailure()) return;
        program_->kill(SIGSTOP);
        configure(c.size, c.states);
        compositor_->command("ping 700");
        if (c.thenFrame) compositor_->command("frame");
        else configure(c.size, "");
        program_->kill(SIGCONT);
        awaitShown(c.size);
        if (HasFatalFailure()) return;
        expectWholeAndEnd();
    }
}

// A configure of the size shown, read with the frame callback of a frame owed (a caption
// changed while the last frame was on its way): its acknowledgement goes with that frame. It
// used to be committed alone just before it, one commit more at every such configure (KWin
// sends one, activated, as the first frame is shown).
TEST_F(AckTest, AConfigureOfTheSizeShownGoesWithTheFrameOwed) {
    start({"--frames=on-command"});
    if (HasFatalFailure()) return;
    compositor_->command("pointer 60.5 125.5");
    compositor_->command("ping");
    ASSERT_TRUE(compositor_->waitFor(R"(pong \d+)"));
    program_->kill(SIGSTOP);
    compositor_->command("frame");
    configure({284, 237}, "");
    program_->kill(SIGCONT);
    const auto frame = compositor_->waitFor(R"(commit surface=\d+ role=toplevel buffer=284x237 .* buffer-damage=(\d\S*))");
    ASSERT_TRUE(frame) << program_->errors();
    const auto& lines = compositor_->lines();
    const auto ack = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return l.rfind("ack ", 0) == 0; });
    ASSERT_NE(ack, lines.rend());
    const auto commits = std::count_if(lines.rbegin(), ack, [](const std::string& l) { return l.rfind("commit ", 0) == 0; });
    EXPECT_EQ(commits, 1) << "commits from the ack to the frame";
}

} // namespace
