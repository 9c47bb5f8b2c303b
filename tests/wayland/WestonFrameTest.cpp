// The frame the program draws of its own on weston (which offers no decorations), as weston
// shows it at scales 1 and 2: every opaque pixel of it the toolkit's frame paints for that
// scale, at its place around the client area.
#include <gtest/gtest.h>

#include "WestonClient.h"
#include "XTestSupport.h"
#include "support/Scene.h"

#include "graphics/Surface.h"
#include "toolkit/decorations/WindowFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::Desktop;
using testsupport::Process;
using testsupport::waitUntil;

constexpr graphics::SizeI kClient = testsupport::kDesignClientSize;

// The frame the program draws round its client area, active, its caption in, at `scale`: the
// whole surface (clear where nothing is drawn) and the client area's place in it.
struct ExpectedFrame {
    graphics::Surface pixels;
    graphics::RectI client;
};
ExpectedFrame expectedFrame(int scale) {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    states.active = true;
    frame.setStates(states);
    frame.allowFaceLoading();
    const graphics::DeviceScale s = graphics::DeviceScale::integer(scale);
    const graphics::SizeI device = s.toDevice(frame.surfaceSize(kClient));
    ExpectedFrame e{graphics::Surface(device.width, device.height, 0), frame.clientRect(kClient, s)};
    frame.paint(e.pixels, kClient, s);
    return e;
}

// What weston shows of its first output: its X window's pixels, 0xFFRRGGBB.
struct Screen {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    [[nodiscard]] std::optional<std::uint32_t> at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// The client area's top-left on the screen, in device pixels, found by its edges, not its
// circles; none while it is not shown whole.
std::optional<graphics::PointI> clientOrigin(const Screen& screen, int scale) {
    const auto shown = waylandtest::clientShown(screen.pixels, screen.width, screen.height,
                                                graphics::DeviceScale::integer(scale).toDevice(kClient));
    if (!shown) return std::nullopt;
    return graphics::PointI{shown->at.x, shown->at.y};
}

// The first opaque pixel of the frame (outside the client area) that the screen does not show
// as the frame paints it, in words; none when every one agrees. Pixels that are partly clear
// (the rounded corners' rims) are blended by weston over what lies behind and are not compared,
// nor those off the screen.
std::optional<std::string> frameMismatch(const Screen& screen, const ExpectedFrame& e, graphics::PointI client) {
    const graphics::PointI surface{client.x - e.client.x, client.y - e.client.y};
    int compared = 0;
    for (int y = 0; y < e.pixels.height(); ++y) {
        for (int x = 0; x < e.pixels.width(); ++x) {
            const graphics::ARGB want = e.pixels.pixel(x, y);
            if (e.client.contains({x, y}) || (want >> 24) != 0xFFu) continue;
            const auto seen = screen.at(surface.x + x, surface.y + y);
            if (!seen) continue;
            ++compared;
            if (*seen == want) continue;
            std::ostringstream s;
            s << "frame pixel " << x << ", " << y << " is " << std::hex << *seen << ", painted " << want;
            return s.str();
        }
    }
    if (compared < e.pixels.width() * 10) return "only " + std::to_string(compared) + " pixels of the frame on the screen";
    return std::nullopt;
}

TEST(WestonFrameTest, TheFramesPixelsAreTheToolkitsAtScalesOneAndTwo) {
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        std::vector<std::string> options{"--weston", "--weston-size=400x320"};
        if (scale != 1) options.push_back("--weston-arg=--scale=" + std::to_string(scale));
        Desktop desktop(options);
        x11test::Client x(desktop.value("DISPLAY"));
        Window output = None;
        Screen screen;
        for (const std::string& note : desktop.notes()) {
            unsigned long id = 0;
            if (std::sscanf(note.c_str(), "weston-output %lu %dx%d", &id, &screen.width, &screen.height) == 3) {
                output = static_cast<Window>(id);
                break;
            }
        }
        ASSERT_NE(output, static_cast<Window>(None));
        ASSERT_EQ(screen.width, 400 * scale);
        Process program({WAYLAND_PROGRAM}, desktop.waylandClientEnvironment());
        const ExpectedFrame want = expectedFrame(scale);
        std::optional<graphics::PointI> client;
        std::optional<std::string> wrong = "the client area never showed";
        // The first frame has no caption yet, and the window may be activated after it shows:
        // the frame is compared until it agrees, and the last difference reported.
        waitUntil([&] {
            screen.pixels = x.capture(output, 0, 0, screen.width, screen.height);
            client = clientOrigin(screen, scale);
            if (client) wrong = frameMismatch(screen, want, *client);
            return client && !wrong;
        }, testsupport::Millis(10000));
        EXPECT_FALSE(wrong) << *wrong << "; " << program.errors();
        program.kill(SIGTERM);
        program.waitExit();
    }
}

} // namespace
