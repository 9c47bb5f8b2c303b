// The pointer's images as weston shows them over the program's own frame: weston draws the
// cursor surface into its output, so the picture shows which image the program set, where
// its hotspot puts it and at what size, at output scales 1 and 2.
#include <gtest/gtest.h>

#include "CursorFiles.h"
#include "Weston.h"
#include "WestonClient.h"
#include "XTestSupport.h"
#include "support/Scene.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::Desktop;
using testsupport::Process;
using testsupport::waitUntil;
using waylandtest::cursorFile;
using waylandtest::ScratchDir;
using waylandtest::writeFile;

// Each shape a colour of its own in its image of nominal size 24 (24 x 24, hotspot at its
// centre) and another in that of size 48 (48 x 48): the colour says which image was chosen,
// its box where and how large it was shown.
struct Shape {
    const char* what;
    const char* file;
    std::uint32_t at24, at48;
};
constexpr Shape kArrow{"arrow", "left_ptr", 0xffff00ff, 0xff800080};
constexpr Shape kRight{"right edge", "right_side", 0xff00ffff, 0xff008080};
constexpr Shape kCorner{"bottom-right corner", "se-resize", 0xffffff00, 0xff808000};
constexpr Shape kTop{"top edge", "top_side", 0xffff8000, 0xff804000};

class WestonCursor : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const int scale = GetParam();
        for (const Shape& s : {kArrow, kRight, kCorner, kTop})
            writeFile(theme_.path() / "mine" / "cursors" / s.file,
                      cursorFile({{24, 24, 24, 12, 12, s.at24}, {48, 48, 48, 24, 24, s.at48}}));
        std::vector<std::string> options{"--weston", "--weston-size=640x480"};
        if (scale != 1) {
            options.push_back("--weston-arg=--scale=" + std::to_string(scale));
            options.push_back("--screen=" + std::to_string(640 * scale + 40) + "x" + std::to_string(480 * scale + 40) + "x24");
        }
        desktop_ = std::make_unique<Desktop>(options);
        client_ = std::make_unique<x11test::Client>(desktop_->value("DISPLAY"));
        for (const std::string& note : desktop_->notes()) {
            unsigned long id = 0;
            if (std::sscanf(note.c_str(), "weston-output %lu %dx%d", &id, &width_, &height_) == 3) {
                output_ = static_cast<Window>(id);
                break;
            }
        }
        ASSERT_NE(output_, static_cast<Window>(None));
        client_->movePointer(output_, width_ - 1, height_ - 1);
        auto env = desktop_->waylandClientEnvironment();
        env["XCURSOR_PATH"] = theme_.path().string();
        env["XCURSOR_THEME"] = "mine";
        env["XCURSOR_SIZE"] = "24";
        program_ = std::make_unique<Process>(std::vector<std::string>{WAYLAND_PROGRAM}, env);
    }
    void TearDown() override {
        if (program_) {
            program_->kill(SIGTERM);
            program_->waitExit();
        }
    }
    std::vector<std::uint32_t> capture() const { return client_->capture(output_, 0, 0, width_, height_); }
    // The box (left, top, right, bottom; device pixels) of the pixels of `colour`, if any.
    std::optional<std::vector<int>> boxOf(std::uint32_t colour) const {
        const auto p = capture();
        if (p.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) return std::nullopt;
        std::vector<int> box{width_, height_, -1, -1};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (p[static_cast<std::size_t>(y * width_ + x)] == colour) {
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
                }
        if (box[2] < 0) return std::nullopt;
        return box;
    }
    // The client area's top-left on the output, found by its edges, not its circles.
    std::optional<std::pair<int, int>> clientOrigin() const {
        const auto p = waylandtest::wholeCapture(*client_, output_, width_, height_);
        if (!p) return std::nullopt;
        const auto shown = waylandtest::clientShown(
            *p, width_, height_, graphics::DeviceScale::integer(GetParam()).toDevice(testsupport::kDesignClientSize));
        if (!shown) return std::nullopt;
        return std::pair{shown->at.x, shown->at.y};
    }

    ScratchDir theme_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<x11test::Client> client_;
    std::unique_ptr<Process> program_;
    Window output_ = None;
    int width_ = 0, height_ = 0;
};

// Over the client area the arrow, over the right and top edges and the bottom-right corner
// their resize shapes: each the theme's image for 24 times the scale, shown 24 logical pixels
// large with its hotspot on the pointer.
TEST_P(WestonCursor, EachEdgeShowsItsShapeAtTheScaleWithItsHotspotOnThePointer) {
    const int s = GetParam();
    std::optional<std::pair<int, int>> origin;
    ASSERT_TRUE(waitUntil([&] { return (origin = clientOrigin()).has_value(); })) << program_->errors();
    const int width = testsupport::kDesignClientSize.width, height = testsupport::kDesignClientSize.height;
    struct Step {
        Shape shape;
        int x, y;   // logical, of the client area
    };
    const Step steps[] = {
        {kArrow, 100, 150},
        {kRight, width + 3, 150},
        {kArrow, 120, 160},
        {kCorner, width + 3, height + 3},
        {kTop, 100, -34},
        {kArrow, 100, 150},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.shape.what);
        const int px = origin->first + step.x * s, py = origin->second + step.y * s;
        client_->movePointer(output_, px, py);
        const std::uint32_t colour = s == 1 ? step.shape.at24 : step.shape.at48;
        const std::vector<int> expected{px - 12 * s, py - 12 * s, px + 12 * s, py + 12 * s};
        std::optional<std::vector<int>> seen;
        EXPECT_TRUE(waitUntil([&] { return (seen = boxOf(colour)) == expected; }))
            << "the image's box on the output: "
            << (seen ? std::to_string((*seen)[0]) + "," + std::to_string((*seen)[1]) + " to " + std::to_string((*seen)[2]) +
                           "," + std::to_string((*seen)[3])
                     : std::string("not shown"))
            << "; expected " << expected[0] << "," << expected[1] << " to " << expected[2] << "," << expected[3];
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, WestonCursor, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& row) { return "Scale" + std::to_string(row.param); });

} // namespace
