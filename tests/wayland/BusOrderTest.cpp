// The Wayland backend with a bus beside the compositor, both ready in the same turn: the
// compositor's event is handled and its frame shown before the bus is served.
#include <gtest/gtest.h>

#include "TestCompositor.h"
#include "backends/wayland/WaylandBackend.h"
#include "support/LoopWithBus.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using waylandtest::TestCompositor;

constexpr graphics::SizeI kClientSize{284, 237};
constexpr const char* kCommit = R"(commit surface=\d+ role=toplevel buffer=\d+x\d+ .*)";

class BusOrderTest : public testing::Test {
protected:
    void SetUp() override {
        compositor_ = std::make_unique<TestCompositor>();
        for (const auto& [name, value] : compositor_->clientEnvironment()) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        loop_ = std::make_unique<testsupport::LoopWithBus>(
            backends::makeWaylandBackend({{"bus_order_test", "region-demo"}}), kClientSize);
        // Once the compositor has a frame, its frame callback is answered and on its way.
        loop_->shown = [this] { ASSERT_TRUE(compositor_->waitFor(kCommit)) << "the compositor got no frame"; };
        toolkit::WindowOptions options;
        options.title = "Form1";
        options.clientSize = kClientSize;
        loop_->backend().openWindow(options);
        while (loop_->framesShown == 0) ASSERT_TRUE(loop_->next());
        // All that came before it is handled once the pointer's move is.
        compositor_->command("pointer 10 10");
        for (;;) {
            const auto event = loop_->nextInput();
            ASSERT_TRUE(event);
            if (std::holds_alternative<toolkit::PointerMoveEvent>(*event)) break;
        }
    }

    std::unique_ptr<TestCompositor> compositor_;
    std::unique_ptr<testsupport::LoopWithBus> loop_;
};

// The bus used to be served as the backend read on for the event it was about to hand on, so
// that a screen reader's calls back about the last caption came between a move and its label.
TEST_F(BusOrderTest, TheCompositorsEventIsHandledAndShownBeforeTheBusReadyWithIt) {
    struct Case {
        const char* name;
        std::vector<std::string> input;   // the compositor's commands, each handed on as one event
        std::string next;                 // and then one more
    };
    const Case cases[] = {
        {"the bus ready with the move", {"pointer 50 60"}, "pointer 5 5"},
        {"the bus ready as the backend reads on, the release read already", {"button press", "button release"},
         "pointer 6 6"},
    };
    testsupport::BusStandIn& bus = loop_->bus;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus.dispatched = 0;
        for (const std::string& command : c.input) compositor_->command(command);
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            if (i + 1 == c.input.size()) bus.arrive();   // ready from the last event's turn on
            ASSERT_TRUE(loop_->nextInput());
            ASSERT_EQ(bus.dispatched, 0) << "the bus was served before event " << i << " was handed on";
            loop_->present();
        }
        const int shown = loop_->framesShown;
        // Whatever comes next, the bus is served first, once the last frame is shown.
        compositor_->command(c.next);
        ASSERT_TRUE(loop_->nextInput());
        EXPECT_EQ(bus.dispatched, 1);
        EXPECT_EQ(bus.framesShownThen, shown);
    }
}

} // namespace
