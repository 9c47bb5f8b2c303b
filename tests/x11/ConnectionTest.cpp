// The connection to the X server as the backend's one way to it: once the server has gone,
// no request reaches Xlib, whatever part of the backend asks.
#include <gtest/gtest.h>

#include "XTestSupport.h"
#include "backends/x11/XConnection.h"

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

} // namespace
