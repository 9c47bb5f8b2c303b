// The X11 backend driven directly (x11_driver) on private X servers, once without a
// window manager and once under openbox.
#include <gtest/gtest.h>

#include "DriverPattern.h"
#include "XTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

namespace {

using namespace x11test;

enum class Manager { Bare, Openbox };

std::string managerName(const testing::TestParamInfo<Manager>& info) {
    return info.param == Manager::Bare ? "NoWindowManager" : "Openbox";
}

// One private server, the driver on it, and a client of the test's own.
class BackendTest : public testing::TestWithParam<Manager> {
protected:
    void start(std::map<std::string, std::optional<std::string>> env = {}, std::vector<std::string> args = {}) {
        driver_.reset();
        client_.reset();
        server_.reset();
        server_ = std::make_unique<XServer>(GetParam() == Manager::Openbox);
        client_ = std::make_unique<Client>(server_->display());
        env["DISPLAY"] = server_->display();
        args.insert(args.begin(), X11_DRIVER);
        driver_ = std::make_unique<Process>(args, env);
        const auto found = client_->findWindow(driver_->pid());
        ASSERT_TRUE(found) << "no window; stderr: " << driver_->errors();
        window_ = *found;
        ASSERT_TRUE(driver_->waitForLine("expose")) << driver_->errors();
    }

    // Waits until the window shows the driver's pattern for its present size.
    bool showsPattern() {
        return waitUntil([&] {
            const auto g = client_->geometry(window_);
            const auto pixels = client_->capture(window_, 0, 0, g.width, g.height);
            if (pixels.size() != static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height)) return false;
            for (int y = 0; y < g.height; ++y) {
                for (int x = 0; x < g.width; ++x) {
                    if (pixels[static_cast<std::size_t>(y * g.width + x)] != framePixel(g.width, g.height, x, y)) {
                        return false;
                    }
                }
            }
            return true;
        });
    }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<Client> client_;
    std::unique_ptr<Process> driver_;
    Window window_ = None;
};

TEST_P(BackendTest, SetsIdentityPropertiesWithTheirTypes) {
    start({}, {"--title", "Form1 \xc3\xa9t\xc3\xa9"});
    Client& c = *client_;
    struct Case { const char* name; const char* type; int format; };
    const Case cases[] = {
        {"WM_NAME", "UTF8_STRING", 8},      {"_NET_WM_NAME", "UTF8_STRING", 8}, {"WM_CLASS", "STRING", 8},
        {"WM_CLIENT_MACHINE", "STRING", 8}, {"_NET_WM_PID", "CARDINAL", 32},    {"_NET_WM_ICON", "CARDINAL", 32},
        {"WM_PROTOCOLS", "ATOM", 32},       {"_MOTIF_WM_HINTS", "_MOTIF_WM_HINTS", 32},
        {"WM_NORMAL_HINTS", "WM_SIZE_HINTS", 32},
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
    EXPECT_EQ(c.property(window_, "_NET_WM_PID")->items, std::vector<long>{driver_->pid()});

    const auto protocols = c.property(window_, "WM_PROTOCOLS")->items;
    EXPECT_EQ(protocols, (std::vector<long>{static_cast<long>(c.atom("WM_DELETE_WINDOW")),
                                            static_cast<long>(c.atom("_NET_WM_PING"))}));

    // Width, height, then that many ARGB pixels, for each of 16, 32 and 48.
    const auto icon = c.property(window_, "_NET_WM_ICON")->items;
    ASSERT_EQ(icon.size(), 2u + 16 * 16 + 2 + 32 * 32 + 2 + 48 * 48);
    std::size_t at = 0;
    for (int side : {16, 32, 48}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(icon[at], side);
        EXPECT_EQ(icon[at + 1], side);
        EXPECT_EQ(static_cast<std::uint32_t>(icon[at + 2 + static_cast<std::size_t>(side) + 3]), iconPixel(side, 3, 1));
        at += 2 + static_cast<std::size_t>(side * side);
    }

    // Move, resize and close; border, resize handles, title and menu; no minimise, no maximise.
    EXPECT_EQ(c.property(window_, "_MOTIF_WM_HINTS")->items, (std::vector<long>{3, 2 | 4 | 32, 2 | 4 | 8 | 16, 0, 0}));

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(c.display(), window_, &hints, &supplied), 0);
    EXPECT_TRUE(hints.flags & PPosition);
    EXPECT_FALSE(hints.flags & USPosition);
    EXPECT_TRUE(hints.flags & PWinGravity);
    EXPECT_EQ(hints.win_gravity, NorthWestGravity);
}

TEST_P(BackendTest, OpensCentredWithItsClientSize) {
    start();
    const auto g = client_->geometry(window_);
    EXPECT_EQ(g.width, 284);
    EXPECT_EQ(g.height, 237);
    long left = 0, right = 0, top = 0, bottom = 0;
    if (server_->managed()) {
        const auto extents = client_->property(window_, "_NET_FRAME_EXTENTS");
        ASSERT_TRUE(extents);
        ASSERT_EQ(extents->items.size(), 4u);
        left = extents->items[0], right = extents->items[1], top = extents->items[2], bottom = extents->items[3];
        EXPECT_GT(top, 0) << "openbox draws a title bar";
    }
    EXPECT_EQ(g.x - left, (1024 - (284 + left + right)) / 2);
    EXPECT_EQ(g.y - top, (768 - (237 + top + bottom)) / 2);
}

TEST_P(BackendTest, PresentsTheFrameWithAndWithoutSharedMemory) {
    for (const char* noShm : {"0", "1"}) {
        SCOPED_TRACE(std::string("REGION_DEMO_NO_SHM=") + noShm);
        start({{"REGION_DEMO_NO_SHM", noShm}});
        EXPECT_TRUE(showsPattern());
        EXPECT_EQ(driver_->errors(), "");
    }
}

} // namespace

INSTANTIATE_TEST_SUITE_P(X11, BackendTest, testing::Values(Manager::Bare, Manager::Openbox), managerName);
