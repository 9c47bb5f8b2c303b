// The X11 backend with a bus beside the server, both ready in the same wait: the server's
// events are handled and shown first, and the bus at the start of the next turn, also where
// that turn's event was read already.
#include <gtest/gtest.h>

#include "XTestSupport.h"
#include "backends/x11/X11Backend.h"
#include "support/LoopWithBus.h"

#include <unistd.h>

#include <cstdlib>
#include <variant>

namespace {

using namespace x11test;

constexpr graphics::SizeI kClientSize{284, 237};

// The bus put off for the press stayed put off past the release read with it, and would have
// for as long as queued input kept the loop from waiting.
TEST(X11BusOrder, APressAndReleaseReadWithTheBusAreEachShownAndTheBusServedBetween) {
    XServer server(false);
    setenv("DISPLAY", server.display().c_str(), 1);
    Client client(server.display());
    testsupport::LoopWithBus loop(backends::makeX11Backend({{"bus_order_test", "region-demo"}}), kClientSize);
    toolkit::WindowOptions options;
    options.title = "Form1";
    options.clientSize = kClientSize;
    loop.backend().openWindow(options);
    while (loop.framesShown == 0) ASSERT_TRUE(loop.next());
    const auto window = client.findWindow(getpid());
    ASSERT_TRUE(window) << "no window of the test's";
    client.movePointer(*window, 10, 10);
    for (;;) {
        const auto event = loop.nextInput();
        ASSERT_TRUE(event);
        if (std::holds_alternative<toolkit::PointerMoveEvent>(*event)) break;
    }
    loop.bus.beforePoll = [&] {
        client.button(1, true);
        client.button(1, false);
        client.sync();   // the server has made the events,
        client.sync();   // and sent them: it writes every client's before it reads on
        loop.bus.arrive();
    };
    ASSERT_TRUE(loop.nextInput());   // the press
    ASSERT_EQ(loop.bus.dispatched, 0) << "the bus was served before the press was handed on";
    loop.present();
    const int shown = loop.framesShown;
    ASSERT_TRUE(loop.nextInput());   // the release, read with the press
    EXPECT_EQ(loop.bus.dispatched, 1) << "the bus is still put off";
    EXPECT_EQ(loop.bus.framesShownThen, shown);
}

} // namespace
