// The whole program under a weston nested in Xvfb whose outputs have different scales: a window
// moved to an output of another scale, as a user of a dense screen beside a plain one moves it.
#include <gtest/gtest.h>

#include "Weston.h"
#include "WestonClient.h"
#include "XTestSupport.h"
#include "support/Captions.h"
#include "support/Printers.h"
#include "support/CirclePoints.h"
#include "support/Pixels.h"
#include "support/Processes.h"
#include "support/Scene.h"

#include "graphics/Surface.h"
#include "toolkit/decorations/WindowFrame.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using testsupport::CirclePoint;
using testsupport::Desktop;
using testsupport::kCirclePoints;
using testsupport::kDesignClientSize;
using testsupport::kPaintBoxHeight;
using testsupport::Process;
using testsupport::waitUntil;
using waylandtest::frameShownSince;

// The frame the program draws on weston, which draws none: the client area's place in the
// surface (logical), and the create_buffer request of the window's buffer at `scale`.
graphics::RectI framedClient() {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    return frame.clientRect(kDesignClientSize, {});
}
std::regex framedBuffer(int scale) {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    const graphics::SizeI size = graphics::DeviceScale::integer(scale).toDevice(frame.surfaceSize(kDesignClientSize));
    return std::regex("create_buffer\\(new id wl_buffer@\\d+, \\d+, " + std::to_string(size.width) + ", " +
                      std::to_string(size.height) + ", " + std::to_string(size.width * 4) + ", ");
}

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

    // The client area as the output looked at shows it, at its scale, in a whole repaint, which
    // `where` (if given) accepts of its top-left: remembered as where the client area is.
    std::optional<graphics::Surface> clientShown(const std::function<bool(int x, int y)>& where = {}) {
        const auto p = waylandtest::wholeCapture(*client_, on_.window, on_.width, on_.height);
        if (!p) return std::nullopt;
        auto shown = waylandtest::clientShown(*p, on_.width, on_.height, graphics::DeviceScale::integer(on_.scale).toDevice(kDesignClientSize));
        if (!shown || (where && !where(shown->at.x, shown->at.y))) return std::nullopt;
        originX_ = shown->at.x;
        originY_ = shown->at.y;
        return std::move(shown->pixels);
    }
    // The client area where it was found last, in a whole repaint.
    std::optional<graphics::Surface> clientThere() const {
        const auto p = waylandtest::wholeCapture(*client_, on_.window, on_.width, on_.height);
        if (!p) return std::nullopt;
        const graphics::SizeI size = graphics::DeviceScale::integer(on_.scale).toDevice(kDesignClientSize);
        return waylandtest::pixelsOf(*p, on_.width, {originX_, originY_, size.width, size.height});
    }

    // Whether the program has drawn its window at `scale` since its protocol log was `from` long
    // and weston shows that frame: the window's surface told the scale, then a frame callback
    // asked for and answered.
    bool drawnAt(int scale, std::size_t from) {
        static const std::regex window(R"(get_xdg_surface\(new id xdg_surface@\d+, wl_surface@(\d+)\))");
        return waitUntil([&] {
            readLog();
            std::smatch m;
            if (!std::regex_search(log_, m, window)) return false;
            const auto told = log_.find("wl_surface@" + m[1].str() + ".set_buffer_scale(" + std::to_string(scale) + ")", from);
            return told != std::string::npos && frameShownSince(log_, told);
        });
    }

    // Looks at output `index`, waiting until it shows the client area with its top-left at
    // `client` (weston's logical space); that first picture of it there is the verdict: every
    // device pixel below the strip as the scene at the output's scale has it.
    testing::AssertionResult showsSceneAt(std::size_t index, std::pair<int, int> client) {
        on_ = outputs_[index];
        const int x = (client.first - on_.left) * on_.scale, y = client.second * on_.scale;
        std::optional<graphics::Surface> f;
        if (!waitUntil([&] { return readLog() && (f = clientShown([&](int fx, int fy) { return fx == x && fy == y; })); }))
            return testing::AssertionFailure() << "the client area never showed at " << x << "," << y << " on output " << index;
        if (const auto wrong = testsupport::deviceSceneMismatch(*f, kDesignClientSize.height - kPaintBoxHeight, on_.scale * 120))
            return testing::AssertionFailure() << "on output " << index << ": " << *wrong;
        return testing::AssertionSuccess();
    }

    // The pointer to the client's device pixel (x, y) on the output looked at (weston's pointer is
    // at its logical place, whose device pixel in the client's buffer is (x, y) again): the first
    // frame the program draws after the move whose strip differs from the one shown before must
    // show `caption`, once weston shows it.
    testing::AssertionResult probe(int x, int y, std::u16string_view caption) {
        const int per120 = on_.scale * 120;
        std::optional<graphics::Surface> f;
        if (!waitUntil([&] { return (f = clientThere()).has_value(); })) return testing::AssertionFailure() << "weston never held still";
        const graphics::Surface before = testsupport::stripOf(*f, per120);
        const std::size_t from = readLog() ? log_.size() : 0;
        client_->movePointer(on_.window, originX_ + x, originY_ + y);
        if (!waitUntil([&] {
                return readLog() && frameShownSince(log_, from) && (f = clientThere()) &&
                       !testsupport::samePixels(testsupport::stripOf(*f, per120), before);
            })) {
            return testing::AssertionFailure() << "the label never changed, to \"" << testsupport::utf8(caption) << '"';
        }
        caption_ = caption;
        if (const auto wrong = testsupport::captionMismatch(*f, caption, per120)) return testing::AssertionFailure() << *wrong;
        return testing::AssertionSuccess();
    }

    // Moves onto the first and last coloured device pixels of the row across both discs' centres,
    // and the white ones beside them: each gives the caption those pixels' colour says, by the
    // circles' rule at the output's scale, through a point of another caption first where that
    // is the caption shown.
    void expectRimTellsTheTruth() {
        const int scale = on_.scale;
        const int top = kDesignClientSize.height - kPaintBoxHeight;
        const int row = (top + kCirclePoints[0].y) * scale;
        const auto rim = testsupport::rimPixels(row, kDesignClientSize.width * scale, top, scale);
        ASSERT_TRUE(rim);
        for (const int x : *rim) {
            SCOPED_TRACE(::testing::Message() << "device pixel " << x << ", " << row << " at scale " << scale);
            const std::u16string want = testsupport::reportOf(testsupport::circlesAt(x, row, top, scale));
            if (want == caption_) {
                const auto other = std::find_if(std::begin(kCirclePoints), std::end(kCirclePoints),
                                                [&](const CirclePoint& p) { return p.report != want; });
                ASSERT_TRUE(probe(other->x * scale, (other->y + top) * scale, other->report)) << "(passing through)";
            }
            EXPECT_TRUE(probe(x, row, want));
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

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<x11test::Client> client_;
    std::unique_ptr<Process> program_;
    std::vector<Output> outputs_;
    Output on_;   // the output looked at
    int originX_ = 0, originY_ = 0;
    std::u16string caption_ = std::u16string(testsupport::kFirstCaption);
    std::string log_;
    std::optional<std::uint32_t> lastPress_;   // the time of the last press on the title bar
};

// Two outputs side by side, screen0 at scale 1 and screen1 at scale 2 (weston's x11 backend
// makes an X window for each): the window opens on screen0, drawn at 1. Dragged by its title
// bar to screen0's edge it lies across both and is drawn at 2, the larger; dragged on screen1
// whole onto it, it stays at 2; dragged back whole onto screen0, it is drawn at 1 again. Each
// time its scale has changed the scene is exact at every device pixel and the rim's device
// pixels tell the truth at the new scale. (At the scale it opens at, those are the desktops'
// suite's.)
TEST_F(WestonScaleTest, DraggedToAnOutputOfAnotherScaleItRedrawsAtThatScale) {
    open({"--screen=1600x900x24", "--weston-arg=--output-count=2", "--weston-output=screen0:1",
          "--weston-output=screen1:2"});
    ASSERT_EQ(outputs_.size(), 2u);
    ASSERT_EQ(outputs_[1].scale, 2) << "screen1 at scale 2";
    ASSERT_TRUE(waitUntil([&] { return readLog() && clientShown(); })) << program_->errors();
    const std::regex atScale2 = framedBuffer(2);
    EXPECT_FALSE(std::regex_search(log_, atScale2)) << "drawn at 2 while only on screen0";

    // The X pointer cannot leave screen0's X window while weston holds it there: dragged to its
    // last column, the window ends across the seam, its disc on screen1.
    std::size_t from = log_.size();
    auto client = dragTitleBar(originX_ + 40, originY_ - 12, on_.width - 1 - (originX_ + 40), 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(drawnAt(2, from)) << "not drawn at 2 once across the seam";
    EXPECT_TRUE(std::regex_search(log_, atScale2)) << "no buffer of the window at 2 in the protocol log";
    on_ = outputs_[1];
    originX_ = (client.first - on_.left) * on_.scale, originY_ = client.second * on_.scale;

    // Whole on screen1: its client area 60 logical pixels from screen1's left, 52 from the top.
    client = dragTitleBar(std::max(originX_, 0) + 40 * on_.scale, originY_ - 12 * on_.scale,
                          60 * on_.scale - originX_, 52 * on_.scale - originY_);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(showsSceneAt(1, client));
    expectRimTellsTheTruth();

    // Back across the seam from screen1's first column, then whole onto screen0 by the part of
    // the title bar there: drawn at 1 again.
    client = dragTitleBar(originX_ + 40 * on_.scale, originY_ - 12 * on_.scale, -(originX_ + 40 * on_.scale), 0);
    ASSERT_FALSE(HasFailure());
    on_ = outputs_[0];
    originX_ = client.first - on_.left, originY_ = client.second;
    from = log_.size();
    client = dragTitleBar(on_.width - 20, originY_ - 12, 60 - client.first, 0);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(drawnAt(1, from)) << "not drawn at 1 once whole on screen0 again";
    ASSERT_TRUE(showsSceneAt(0, client));
    expectRimTellsTheTruth();
}

} // namespace
