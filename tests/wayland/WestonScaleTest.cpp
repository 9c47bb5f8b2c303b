// The whole program under a weston nested in Xvfb whose outputs have scales above 1: what a user
// of a dense screen sees, and a window moved to an output of another scale.
#include <gtest/gtest.h>

#include "XTestSupport.h"
#include "support/Scene.h"

#include "graphics/Surface.h"
#include "toolkit/TextEngine.h"
#include "toolkit/decorations/WindowFrame.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The frame the program draws on weston, which draws none: the client area's place in the
// surface (logical), and the create_buffer request of the window's buffer at `scale`.
graphics::RectI framedClient() {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    return frame.clientRect({284, 237}, {});
}
std::regex framedBuffer(int scale) {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    const graphics::SizeI size = graphics::DeviceScale::integer(scale).toDevice(frame.surfaceSize({284, 237}));
    return std::regex("create_buffer\\(new id wl_buffer@\\d+, \\d+, " + std::to_string(size.width) + ", " +
                      std::to_string(size.height) + ", " + std::to_string(size.width * 4) + ", ");
}

using testsupport::circlesAt;
using testsupport::colourOf;
using testsupport::Desktop;
using testsupport::Process;
using testsupport::reportOf;
using testsupport::waitUntil;

class WestonScaleTest : public testing::Test {
protected:
    // One of weston's outputs: an X window of width x height device pixels showing its part of
    // weston's space, from `left` (logical) on; the outputs lie side by side in their order.
    struct Output {
        Window window = None;
        int width = 0, height = 0;
        int scale = 1;
        int left = 0;
    };
    static constexpr int kLogicalWidth = 400;   // every output's, 320 high

    // A weston of the desktop's `options` with outputs of 400 x 320 logical pixels, and the
    // program on it, its protocol log on its standard error.
    void open(const std::vector<std::string>& options) {
        std::vector<std::string> all{"--weston", "--weston-size=400x320"};
        all.insert(all.end(), options.begin(), options.end());
        desktop_ = std::make_unique<Desktop>(all);
        client_ = std::make_unique<x11test::Client>(desktop_->value("DISPLAY"));
        int left = 0;
        for (const std::string& note : desktop_->notes()) {
            unsigned long id = 0;
            Output o;
            if (std::sscanf(note.c_str(), "weston-output %lu %dx%d", &id, &o.width, &o.height) == 3) {
                o.window = static_cast<Window>(id);
                o.scale = o.width / kLogicalWidth;
                o.left = left;
                left += kLogicalWidth;
                outputs_.push_back(o);
            }
        }
        ASSERT_FALSE(outputs_.empty());
        on_ = outputs_.front();
        auto env = desktop_->waylandClientEnvironment();
        env["WAYLAND_DEBUG"] = "client";
        program_ = std::make_unique<Process>(std::vector<std::string>{WAYLAND_PROGRAM}, env);
    }
    void TearDown() override {
        program_.reset();
        client_.reset();
        desktop_.reset();
    }

    std::vector<std::uint32_t> capture() const { return client_->capture(on_.window, 0, 0, on_.width, on_.height); }
    std::uint32_t at(const std::vector<std::uint32_t>& p, int x, int y) const {
        return x < 0 || y < 0 || x >= on_.width || y >= on_.height ? 0 : p[static_cast<std::size_t>(y * on_.width + x)];
    }

    // Where the client area's top-left is on the output looked at, in its device pixels, from
    // the green disc: 150 * scale across, its left edge 90 * scale from the client's, its top
    // 50 * scale below.
    bool findClient() {
        const int scale = on_.scale;
        const auto p = capture();
        int left = on_.width, top = on_.height, right = -1, bottom = -1;
        for (int y = 0; y < on_.height; ++y) {
            for (int x = 0; x < on_.width; ++x) {
                if (at(p, x, y) != testsupport::kGreen) continue;
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
        }
        if (right - left != 150 * scale || bottom - top != 150 * scale) return false;
        originX_ = left - 90 * scale;
        originY_ = top - 50 * scale;
        return true;
    }

    // The paint area below the strip: every device pixel of the colour the circles' rule
    // says, none blended; the count of green ones (-1: a pixel differs).
    int exactGreen() const {
        const int scale = on_.scale;
        const auto p = capture();
        int green = 0;
        for (int y = 30 * scale; y < 237 * scale; ++y) {
            for (int x = 0; x < 284 * scale; ++x) {
                const std::uint32_t seen = at(p, originX_ + x, originY_ + y);
                if (seen != colourOf(circlesAt(x, y, 30, scale))) return -1;
                green += seen == testsupport::kGreen ? 1 : 0;
            }
        }
        return green;
    }

    // Whether the strip shows `caption` drawn by the font at the scale times its pixel size
    // from the label's place: dark where the glyphs cover a pixel mostly, light where they
    // cover none (what lies around the glyphs depends on the captions before).
    bool stripShows(std::u16string_view caption) const {
        const int scale = on_.scale;
        graphics::Surface s(284 * scale, 30 * scale, testsupport::kWhite);
        const auto& face = toolkit::TextEngine::instance().face({"Courier New", -13 * scale, toolkit::FontCharset::Ansi});
        face.draw(s, s.bounds(), {17 * scale, 11 * scale}, caption, 0xFF000000);
        const auto p = capture();
        for (int y = 0; y < s.height(); ++y) {
            for (int x = 0; x < s.width(); ++x) {
                const std::uint32_t level = (s.pixel(x, y) >> 8) & 0xFFu;   // 255 - coverage, on white
                const std::uint32_t c = at(p, originX_ + x, originY_ + y);
                const bool dark = std::max({(c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu}) <= 0x50u;
                if ((level <= 0x40 && !dark) || (level == 0xFF && dark)) return false;
            }
        }
        return true;
    }
    // Reading the log as the picture is waited for keeps the program from blocking on a full
    // pipe: the protocol log is longer than a pipe holds.
    bool shows(std::u16string_view caption) {
        return waitUntil([&] { return readLog() && stripShows(caption); });
    }

    // The pointer to the client's device pixel (x, y) on the output looked at: weston's pointer
    // is at its logical place, whose device pixel in the client's buffer is (x, y) again.
    void moveTo(int x, int y) { client_->movePointer(on_.window, originX_ + x, originY_ + y); }
    bool moveShows(int x, int y, const std::u16string& report) {
        moveTo(x, y);
        caption_ = report;
        return shows(report);
    }

    // Moves onto the first and last coloured device pixels of rows across both discs, and the
    // white ones beside them, each give the caption those pixels' colour says.
    void expectRimTellsTheTruth() {
        const int scale = on_.scale;
        // Points well inside, to pass through between probes so that each probe's own frame is
        // the one seen.
        struct Known {
            int x, y;   // logical client pixels
            std::u16string report;
        };
        const Known known[] = {{20, 125, u""}, {60, 125, u" Region1"}, {220, 125, u" Region2"}, {140, 125, u" Region1 Region2"}};
        for (const int logicalRow : {125, 75, 190}) {
            const int row = logicalRow * scale;
            const auto rim = testsupport::rimPixels(row, 284 * scale, 30, scale);
            ASSERT_TRUE(rim);
            for (const int x : *rim) {
                SCOPED_TRACE(::testing::Message() << "device pixel " << x << ", " << row << " at scale " << scale);
                const std::u16string want = reportOf(circlesAt(x, row, 30, scale));
                for (const Known& k : known) {
                    if (k.report == want || k.report == caption_) continue;
                    ASSERT_TRUE(moveShows(k.x * scale, k.y * scale, k.report));
                    break;
                }
                EXPECT_TRUE(moveShows(x, row, want));
            }
        }
    }

    // The program's protocol log so far (read from its standard error).
    bool readLog() {
        log_ = program_->errors();
        return true;
    }
    // Waits for a line of the log after offset `from` that `match` takes; the offset past that
    // line, or nullopt.
    std::optional<std::size_t> awaitLine(std::size_t from, const std::function<bool(std::string_view)>& match) {
        std::optional<std::size_t> past;
        waitUntil([&] {
            readLog();
            for (std::size_t end; (end = log_.find('\n', from)) != std::string::npos; from = end + 1) {
                if (match(std::string_view(log_).substr(from, end - from))) {
                    past = end + 1;
                    return true;
                }
            }
            return false;
        });
        return past;
    }
    // A wl_pointer enter or motion of the log: the surface position, and the time of a motion.
    struct PointerEvent {
        double x = 0, y = 0;
        std::optional<std::uint32_t> time;
    };
    static std::optional<PointerEvent> pointerEvent(std::string_view line) {
        static const std::regex enter(R"(wl_pointer@\d+\.enter\(\d+, wl_surface@\d+, (-?[0-9.]+), (-?[0-9.]+)\)$)");
        static const std::regex motion(R"(wl_pointer@\d+\.motion\((\d+), (-?[0-9.]+), (-?[0-9.]+)\)$)");
        std::match_results<std::string_view::const_iterator> m;
        if (std::regex_search(line.begin(), line.end(), m, enter)) return PointerEvent{std::stod(m[1]), std::stod(m[2]), {}};
        if (std::regex_search(line.begin(), line.end(), m, motion)) {
            return PointerEvent{std::stod(m[2]), std::stod(m[3]), static_cast<std::uint32_t>(std::stoul(m[1]))};
        }
        return std::nullopt;
    }
    static bool has(std::string_view line, std::string_view a, std::string_view b) {
        return line.find(a) != std::string_view::npos && line.find(b) != std::string_view::npos;
    }

    // The pointer to the device pixel (x, y) of the output looked at, above the client area or
    // in it, waiting for the program to hear of it there: the event, or nullopt.
    std::optional<PointerEvent> hover(int x, int y) {
        // In the surface, whose client area lies inside the frame the program draws.
        const double want = (x - originX_) / static_cast<double>(on_.scale) + framedClient().x;
        const std::size_t from = log_.size();
        client_->movePointer(on_.window, x, y);
        std::optional<PointerEvent> seen;
        awaitLine(from, [&](std::string_view line) {
            seen = pointerEvent(line);
            if (seen && seen->x != want) seen.reset();
            return seen.has_value();
        });
        return seen;
    }

    // Drags the window by its title bar, from the device pixel (x, y) of the output looked at
    // (its client area at originX_, originY_) by (dx, dy) of its device pixels; every step stays
    // inside that output's X window, where weston holds the X pointer from the press to the
    // release. Each stage waits for the program's own account of it: the pointer on the title
    // bar at the place pressed; the move asked for and weston's grab begun (the pointer leaves
    // the program); after the release the pointer on the title bar at that same place again,
    // the grab over and the window moved by the pointer's whole way. Returns where the client
    // area's top-left now is in weston's space (logical).
    std::pair<int, int> dragTitleBar(int x, int y, int dx, int dy) {
        const int scale = on_.scale;
        const int clientX = on_.left + originX_ / scale, clientY = originY_ / scale;
        auto onBar = hover(x, y);
        // A press on the title bar within the decorations' double-click time of the last one
        // maximises the window: pressed only once the program has heard of a later time.
        constexpr std::uint32_t kDoubleClick = 400;   // the frame's, in ms
        while (onBar && lastPress_ && (!onBar->time || *onBar->time - *lastPress_ < kDoubleClick))
            onBar = hover(x + scale, y) ? hover(x, y) : std::nullopt;
        EXPECT_TRUE(onBar) << "the pointer never reached the title bar";
        if (!onBar) return {clientX, clientY};
        std::size_t from = log_.size();
        client_->button(1, true);
        auto past = awaitLine(from, [&](std::string_view line) {
            static const std::regex pressed(R"(wl_pointer@\d+\.button\(\d+, (\d+), 272, 1\)$)");
            std::match_results<std::string_view::const_iterator> m;
            if (std::regex_search(line.begin(), line.end(), m, pressed)) lastPress_ = static_cast<std::uint32_t>(std::stoul(m[1]));
            return has(line, " -> xdg_toplevel@", ".move(");
        });
        if (past) past = awaitLine(*past, [](std::string_view line) { return has(line, "wl_pointer@", ".leave("); });
        EXPECT_TRUE(past) << "no move began";
        constexpr int kSteps = 8;
        for (int i = 1; i <= kSteps; ++i) client_->movePointer(on_.window, x + dx * i / kSteps, y + dy * i / kSteps);
        from = log_.size();
        client_->button(1, false);
        past = awaitLine(from, [&](std::string_view line) {
            const auto p = pointerEvent(line);
            return p && !p->time && p->x == onBar->x && p->y == onBar->y;
        });
        EXPECT_TRUE(past) << "the move did not end with the pointer on the title bar where it was pressed";
        return {clientX + dx / scale, clientY + dy / scale};
    }

    // Looks at output `index`, waiting until it shows the client area at `client` (weston's
    // logical space) drawn at the output's scale.
    bool lookAt(std::size_t index, std::pair<int, int> client) {
        on_ = outputs_[index];
        const int x = (client.first - on_.left) * on_.scale, y = client.second * on_.scale;
        return waitUntil([&] { return readLog() && findClient() && originX_ == x && originY_ == y; });
    }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<x11test::Client> client_;
    std::unique_ptr<Process> program_;
    std::vector<Output> outputs_;
    Output on_;   // the output looked at
    int originX_ = 0, originY_ = 0;
    std::u16string caption_ = u"Label1";
    std::string log_;
    std::optional<std::uint32_t> lastPress_;   // the time of the last press on the title bar
};

// Weston's output at scale 2 (400 x 320 logical, an X window of 800 x 640): the window's buffer
// is 568 x 474 at buffer scale 2; the green disc is a disc of diameter 300 of pure colour, with
// no blended pixel anywhere in the paint area; the caption's glyphs come from the font at 26
// pixels, with more ink rows than at 13; the rim's device pixels tell the truth.
TEST_F(WestonScaleTest, TheWindowIsSharpAndEveryDevicePixelTellsTheTruth) {
    open({"--weston-arg=--scale=2"});
    ASSERT_TRUE(waitUntil([&] { return readLog() && findClient(); })) << program_->errors();
    int green = -1;
    ASSERT_TRUE(waitUntil([&] { return (green = exactGreen()) > 0; })) << "blended or misplaced pixels";
    EXPECT_NEAR(green, 70686, 350);
    EXPECT_TRUE(std::regex_search(program_->errors(), framedBuffer(2))) << "no buffer of the window at 2 in the protocol log";
    EXPECT_TRUE(std::regex_search(program_->errors(), std::regex(R"(set_buffer_scale\(2\))")));

    EXPECT_TRUE(shows(u"Label1"));
    const auto inkRows = [](int height) {
        graphics::Surface s(568, 60, testsupport::kWhite);
        const auto& face = toolkit::TextEngine::instance().face({"Courier New", -height, toolkit::FontCharset::Ansi});
        face.draw(s, s.bounds(), {0, 0}, u"Label1", 0xFF000000);
        int rows = 0;
        for (int y = 0; y < s.height(); ++y) {
            bool any = false;
            for (int x = 0; x < s.width(); ++x) any = any || ((s.pixel(x, y) >> 8) & 0xFFu) <= 0x40;
            rows += any ? 1 : 0;
        }
        return rows;
    };
    EXPECT_GT(inkRows(26), inkRows(13) * 3 / 2);
    expectRimTellsTheTruth();
}

// Two outputs side by side, screen0 at scale 1 and screen1 at scale 2 (weston's x11 backend
// makes an X window for each): the window opens on screen0, drawn at 1. Dragged by its title
// bar to screen0's edge it lies across both and is drawn at 2, the larger; dragged on screen1
// whole onto it, it stays at 2; dragged back whole onto screen0, it is drawn at 1 again. On each
// output the scene is exact at every device pixel and the rim's device pixels tell the truth.
TEST_F(WestonScaleTest, DraggedToAnOutputOfAnotherScaleItRedrawsAtThatScale) {
    open({"--screen=1600x900x24", "--weston-arg=--output-count=2", "--weston-output=screen0:1",
          "--weston-output=screen1:2"});
    ASSERT_EQ(outputs_.size(), 2u);
    ASSERT_EQ(outputs_[1].scale, 2) << "screen1 at scale 2";
    ASSERT_TRUE(waitUntil([&] { return readLog() && findClient(); })) << program_->errors();
    ASSERT_TRUE(waitUntil([&] { return exactGreen() > 0; })) << "blended or misplaced pixels on screen0";
    expectRimTellsTheTruth();
    const std::regex atScale2 = framedBuffer(2);
    EXPECT_FALSE(std::regex_search(log_, atScale2)) << "drawn at 2 while only on screen0";

    // The X pointer cannot leave screen0's X window while weston holds it there: dragged to its
    // last column, the window ends across the seam, its disc on screen1.
    auto client = dragTitleBar(originX_ + 40, originY_ - 12, on_.width - 1 - (originX_ + 40), 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(lookAt(1, client)) << "the window is not drawn at scale 2 on screen1 where the drag left it";
    EXPECT_TRUE(std::regex_search(log_, atScale2)) << "no buffer of the window at 2 in the protocol log";

    // Whole on screen1: its client area 60 logical pixels from screen1's left, 52 from the top.
    client = dragTitleBar(std::max(originX_, 0) + 40 * on_.scale, originY_ - 12 * on_.scale,
                          60 * on_.scale - originX_, 52 * on_.scale - originY_);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(lookAt(1, client)) << "the window is not whole on screen1 where the drag left it";
    int green = -1;
    ASSERT_TRUE(waitUntil([&] { return (green = exactGreen()) > 0; })) << "blended or misplaced pixels on screen1";
    EXPECT_NEAR(green, 70686, 350);
    expectRimTellsTheTruth();

    // Back across the seam from screen1's first column, then whole onto screen0 by the part of
    // the title bar there: drawn at 1 again.
    client = dragTitleBar(originX_ + 40 * on_.scale, originY_ - 12 * on_.scale, -(originX_ + 40 * on_.scale), 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(lookAt(1, client)) << "the window is not across the seam where the drag left it";
    on_ = outputs_[0];
    originX_ = client.first - on_.left, originY_ = client.second;
    client = dragTitleBar(on_.width - 20, originY_ - 12, 60 - client.first, 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(lookAt(0, client)) << "the window is not drawn at scale 1 on screen0 where the drag left it";
    ASSERT_TRUE(waitUntil([&] { return (green = exactGreen()) > 0; })) << "blended or misplaced pixels back on screen0";
    EXPECT_NEAR(green, 17671, 100);
    expectRimTellsTheTruth();
}

} // namespace
