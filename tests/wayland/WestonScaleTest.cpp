// The whole program under a weston nested in Xvfb whose output has scale 2: what a user of a
// dense screen sees.
#include <gtest/gtest.h>

#include "Pictures.h"
#include "XTestSupport.h"

#include "graphics/Surface.h"
#include "toolkit/TextEngine.h"

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <map>
#include <regex>
#include <memory>
#include <string>
#include <vector>

namespace {

using x11test::circlesAt;
using x11test::colourOf;
using x11test::Desktop;
using x11test::Millis;
using x11test::Process;
using x11test::reportOf;
using x11test::waitUntil;

constexpr int kScale = 2;

class WestonScaleTest : public testing::Test {
protected:
    // Weston's output: 400 x 320 logical, an X window of 800 x 640 device pixels.
    void SetUp() override {
        desktop_ = std::make_unique<Desktop>(
            std::vector<std::string>{"--weston", "--weston-size=400x320", "--weston-arg=--scale=2"});
        client_ = std::make_unique<x11test::Client>(desktop_->value("DISPLAY"));
        for (const std::string& note : desktop_->notes()) {
            unsigned long id = 0;
            int w = 0, h = 0;
            if (std::sscanf(note.c_str(), "weston-output %lu %dx%d", &id, &w, &h) == 3 && output_ == None) {
                output_ = static_cast<Window>(id);
                width_ = w, height_ = h;
            }
        }
        ASSERT_NE(output_, None);
        auto env = desktop_->environment();
        env["DISPLAY"] = std::nullopt;
        env["LSAN_OPTIONS"] = "print_suppressions=0:suppressions=" WAYLAND_LSAN_SUPPRESSIONS;
        env["WAYLAND_DEBUG"] = "client";
        program_ = std::make_unique<Process>(std::vector<std::string>{WAYLAND_PROGRAM}, env);
    }
    void TearDown() override {
        program_.reset();
        client_.reset();
        desktop_.reset();
    }

    std::vector<std::uint32_t> capture() const { return client_->capture(output_, 0, 0, width_, height_); }
    std::uint32_t at(const std::vector<std::uint32_t>& p, int x, int y) const {
        return x < 0 || y < 0 || x >= width_ || y >= height_ ? 0 : p[static_cast<std::size_t>(y * width_ + x)];
    }

    // Where the client area's top-left is in the output, in device pixels, from the green
    // disc: 300 across, its left edge 180 device pixels from the client's, its top 100 below.
    bool findClient() {
        const auto p = capture();
        int left = width_, top = height_, right = -1, bottom = -1;
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                if (at(p, x, y) != x11test::kGreen) continue;
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
        }
        if (right - left != 300 || bottom - top != 300) return false;
        originX_ = left - 180;
        originY_ = top - 100;
        return true;
    }

    // The paint area below the strip: every device pixel of the colour the circles' rule
    // says, none blended; the count of green ones.
    int exactGreen(const std::vector<std::uint32_t>& p) const {
        int green = 0;
        for (int y = 60; y < 474; ++y) {
            for (int x = 0; x < 568; ++x) {
                const std::uint32_t seen = at(p, originX_ + x, originY_ + y);
                if (seen != colourOf(circlesAt(x, y, 30, kScale))) return -1;
                green += seen == x11test::kGreen ? 1 : 0;
            }
        }
        return green;
    }

    // Whether the strip shows `caption` drawn by the font at twice its pixel size from the
    // label's place: dark where the glyphs cover a pixel mostly, light where they cover none
    // (what lies around the glyphs depends on the captions before).
    bool stripShows(std::u16string_view caption) const {
        graphics::Surface s(568, 60, x11test::kWhite);
        const auto& face = toolkit::TextEngine::instance().face({"Courier New", -13 * kScale, toolkit::FontCharset::Ansi});
        face.draw(s, s.bounds(), {17 * kScale, 11 * kScale}, caption, 0xFF000000);
        const auto p = capture();
        for (int y = 0; y < 60; ++y) {
            for (int x = 0; x < 568; ++x) {
                const std::uint32_t level = (s.pixel(x, y) >> 8) & 0xFFu;   // 255 - coverage, on white
                const std::uint32_t c = at(p, originX_ + x, originY_ + y);
                const bool dark = std::max({(c >> 16) & 0xFFu, (c >> 8) & 0xFFu, c & 0xFFu}) <= 0x50u;
                if ((level <= 0x40 && !dark) || (level == 0xFF && dark)) return false;
            }
        }
        return true;
    }
    bool shows(std::u16string_view caption) const { return waitUntil([&] { return stripShows(caption); }); }

    // The pointer to the client's device pixel (x, y): weston's pointer is at its half, whose
    // device pixel in the client's buffer is (x, y) again.
    void moveTo(int x, int y) { client_->movePointer(output_, originX_ + x, originY_ + y); }

    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<x11test::Client> client_;
    std::unique_ptr<Process> program_;
    Window output_ = None;
    int width_ = 0, height_ = 0;
    int originX_ = 0, originY_ = 0;
};

// The window's buffer is 568 x 474 at buffer scale 2; the green disc is a disc of diameter 300
// of pure colour, with no blended pixel anywhere in the paint area; the caption's glyphs have
// more ink rows than the font's at 13 pixels; moves onto the first and last coloured device
// pixels of rows across both discs, and the white ones beside them, give the caption those
// pixels' colour says.
TEST_F(WestonScaleTest, TheWindowIsSharpAndEveryDevicePixelTellsTheTruth) {
    ASSERT_TRUE(waitUntil([&] { return findClient(); })) << program_->errors();
    int green = -1;
    ASSERT_TRUE(waitUntil([&] { return (green = exactGreen(capture())) > 0; })) << "blended or misplaced pixels";
    EXPECT_NEAR(green, 70686, 350);
    const std::regex buffer(R"(wl_shm_pool@\d+\.create_buffer\(new id wl_buffer@\d+, \d+, 568, 474, 2272, )");
    EXPECT_TRUE(std::regex_search(program_->errors(), buffer)) << "no 568 x 474 buffer in the protocol log";
    EXPECT_TRUE(std::regex_search(program_->errors(), std::regex(R"(set_buffer_scale\(2\))")));

    EXPECT_TRUE(shows(u"Label1"));
    // Glyphs of the font at 26 pixels: more ink rows than at 13.
    const auto inkRows = [](int height) {
        graphics::Surface s(568, 60, x11test::kWhite);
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

    // Known points well inside, to pass through between probes.
    struct Known {
        int x, y;   // client device pixels
        std::u16string report;
    };
    const Known known[] = {{40, 250, u""}, {120, 250, u" Region1"}, {440, 250, u" Region2"}, {280, 250, u" Region1 Region2"}};
    std::u16string caption = u"Label1";
    const auto moveShows = [&](int x, int y, const std::u16string& report) {
        moveTo(x, y);
        caption = report;
        return shows(report);
    };
    for (const int row : {250, 150, 380}) {
        int first = -1, last = -1;
        for (int x = 0; x < 568; ++x) {
            if (colourOf(circlesAt(x, row, 30, kScale)) == x11test::kWhite) continue;
            if (first < 0) first = x;
            last = x;
        }
        ASSERT_GE(first, 1);
        for (const int x : {first - 1, first, last, last + 1}) {
            SCOPED_TRACE(::testing::Message() << "device pixel " << x << ", " << row);
            const std::u16string want = reportOf(circlesAt(x, row, 30, kScale));
            // Through a point of another caption, so that the probe's own frame is the one seen.
            for (const Known& k : known) {
                if (k.report == want || k.report == caption) continue;
                ASSERT_TRUE(moveShows(k.x, k.y, k.report));
                break;
            }
            EXPECT_TRUE(moveShows(x, row, want));
        }
    }
}

} // namespace
