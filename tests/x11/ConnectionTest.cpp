// The connection to the X server as the backend's one way to it: once the server has gone,
// no request reaches Xlib, whatever part of the backend asks.
#include <gtest/gtest.h>

#include "XTestSupport.h"
#include "backends/x11/XConnection.h"
#include "backends/x11/XPresenter.h"
#include "graphics/Pixels.h"

#include <csignal>
#include <cstdlib>

namespace {

TEST(X11Connection, RunsNoRequestOnceTheServerHasGone) {
    std::signal(SIGPIPE, SIG_IGN);   // a write to the closed socket, as the program meets it
    x11test::XServer server(false);
    ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);
    const auto connection = backends::x11::Connection::open("x11_tests");
    int ran = 0;
    const auto sync = [&](Display* display) {
        XSync(display, False);
        ++ran;
    };
    EXPECT_TRUE(connection->send(sync));
    server.killServer();
    // The first batch after the loss meets it; none after that runs.
    (void)connection->send(sync);
    ASSERT_TRUE(connection->isLost());
    const int before = ran;
    EXPECT_FALSE(connection->send(sync));
    EXPECT_FALSE(connection->send([&](Display* display) { XMapWindow(display, connection->root()); ++ran; }));
    EXPECT_EQ(ran, before);
}

// A trap takes the errors of the requests sent while it lives, and only those: an error of a
// request sent before it, heard only while it waits, is not its own (nor an inner trap's,
// of one around it). It tells them apart by serial, without a round trip when it is set.
TEST(X11ErrorTrap, TakesTheErrorsOfItsOwnRequestsOnly) {
    x11test::XServer server(false);
    ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);
    const auto connection = backends::x11::Connection::open("x11_tests");
    constexpr Window kNoSuchWindow = 0x1fffff0;
    const auto fail = [&](Display* display) { XMapWindow(display, kNoSuchWindow); };
    connection->send(fail);   // outside any trap: reported once on stderr, and ignored
    {
        backends::x11::ErrorTrap outer(*connection);
        EXPECT_EQ(outer.check(), std::nullopt) << "an error from before the trap";
        connection->send(fail);
        {
            backends::x11::ErrorTrap inner(*connection);
            EXPECT_EQ(inner.check(), std::nullopt) << "the outer trap's error";
            connection->send(fail);
            const auto own = inner.check();
            ASSERT_TRUE(own.has_value());
            EXPECT_NE(own->find("BadWindow"), std::string::npos) << *own;
        }
        ASSERT_TRUE(outer.check().has_value());
    }
    backends::x11::ErrorTrap after(*connection);
    EXPECT_EQ(after.check(), std::nullopt);
}

// While the server has not read the last shared-memory put, the presenter hands out no frame
// (not now) and never waits: it used to wait up to 2 s and then hand out the image the server
// was still to read. The put's completion says when a frame can be had.
TEST(X11Presenter, NoFrameIsHandedOutUntilTheServerHasReadTheLastPut) {
    x11test::XServer server(false);
    ASSERT_EQ(setenv("DISPLAY", server.display().c_str(), 1), 0);
    const auto connection = backends::x11::Connection::open("x11_tests");
    Window window = None;
    connection->send([&](Display* display) {
        window = XCreateSimpleWindow(display, connection->root(), 0, 0, 64, 64, 0, 0, 0);
        XMapWindow(display, window);
    });
    const auto sync = [](Display* display) { XSync(display, False); };
    backends::x11::Presenter presenter(*connection, window, true);
    const graphics::SizeI size{64, 64};
    const auto present = [&](graphics::ARGB colour) {
        toolkit::Frame* frame = presenter.beginFrame(size);
        if (frame == nullptr) return false;
        graphics::fillRect(frame->pixels, frame->pixels.bounds(), colour);
        presenter.endFrame(frame->pixels.bounds());
        return true;
    };
    ASSERT_TRUE(present(0xFF0000FF));
    if (!presenter.usesShm()) GTEST_SKIP() << "the server shares no memory with us";
    connection->send(sync);

    // Another client holds the server: it reads none of our requests meanwhile.
    Display* other = XOpenDisplay(server.display().c_str());
    ASSERT_NE(other, nullptr);
    XGrabServer(other);
    XSync(other, False);
    ASSERT_TRUE(present(0xFF00FF00)) << "the put before was read";
    EXPECT_EQ(presenter.beginFrame(size), nullptr) << "handed out the image the server is still to read";
    XUngrabServer(other);
    XCloseDisplay(other);

    bool ready = false;
    XEvent event{};
    while (!ready && connection->nextEvent(event)) ready = presenter.frameReadyAfter(event);
    EXPECT_TRUE(ready) << "no word that a frame can be had";
    EXPECT_NE(presenter.beginFrame(size), nullptr);
}

} // namespace
