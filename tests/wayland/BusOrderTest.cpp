// The Wayland backend with a bus beside the compositor, both ready in the same turn: the
// compositor's event is handed on and its frame shown before the bus is served.
#include <gtest/gtest.h>

#include "TestCompositor.h"
#include "backends/wayland/WaylandBackend.h"
#include "toolkit/Backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using waylandtest::TestCompositor;

constexpr graphics::SizeI kClientSize{284, 237};
constexpr const char* kCommit = R"(commit surface=\d+ role=toplevel buffer=\d+x\d+ .*)";

// A bus whose dispatch reads what has come, as sd-bus does, and notes how many frames the
// window had shown by then.
struct FakeBus final : toolkit::WaitSource {
    int fds[2] = {-1, -1};
    int dispatched = 0;
    int framesShownThen = -1;
    const int* framesShown = nullptr;
    FakeBus() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~FakeBus() override {
        close(fds[0]);
        close(fds[1]);
    }
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;
    void arrive() const { ASSERT_EQ(write(fds[1], "x", 1), 1); }
    Wait prepare() override {
        Wait wait;
        wait.descriptors[0] = {fds[0], POLLIN};
        return wait;
    }
    void dispatch() override {
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 0) == 1 && read(fds[0], &c, 1) == 1) {}
        ++dispatched;
        framesShownThen = *framesShown;
    }
};

class BusOrderTest : public testing::Test {
protected:
    void SetUp() override {
        compositor_ = std::make_unique<TestCompositor>();
        for (const auto& [name, value] : compositor_->clientEnvironment()) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        backend_ = backends::makeWaylandBackend({{"bus_order_test", "region-demo"}});
        bus_.framesShown = &framesShown_;
        backend_->setWaitSource(&bus_);
        toolkit::WindowOptions options;
        options.title = "Form1";
        options.clientSize = kClientSize;
        backend_->openWindow(options);
        while (framesShown_ == 0) ASSERT_TRUE(next());
        // All that came before it is handled once the pointer's move is.
        compositor_->command("pointer 10 10");
        for (;;) {
            const auto event = nextInput();
            ASSERT_TRUE(event);
            if (std::holds_alternative<toolkit::PointerMoveEvent>(*event)) break;
        }
    }

    // The next event, the window painted for it as the toolkit would unless it is input.
    std::optional<toolkit::Event> next() {
        std::optional<toolkit::Event> event = backend_->waitEvent();
        if (!event) ADD_FAILURE() << "the window is gone: " << backend_->failure().value_or("closed");
        else if (!isInput(*event) && !std::holds_alternative<toolkit::FocusEvent>(*event)) present();
        return event;
    }
    // The next pointer event.
    std::optional<toolkit::Event> nextInput() {
        for (;;) {
            std::optional<toolkit::Event> event = next();
            if (!event || isInput(*event) || testing::Test::HasFatalFailure()) return event;
        }
    }
    static bool isInput(const toolkit::Event& event) {
        return std::holds_alternative<toolkit::PointerMoveEvent>(event) || std::holds_alternative<toolkit::ButtonEvent>(event);
    }

    // A frame shown, once the compositor has it (its frame callback answered then).
    void present() {
        toolkit::Frame* frame = backend_->beginFrame(kClientSize);
        ASSERT_NE(frame, nullptr) << "no frame for the window now";
        for (int y = 0; y < frame->pixels.height(); ++y)
            std::fill_n(frame->pixels.row(y), frame->pixels.width(), graphics::ARGB{0xffffffff});
        backend_->endFrame(frame->pixels.bounds());
        ++framesShown_;
        ASSERT_TRUE(compositor_->waitFor(kCommit)) << "the compositor got no frame";
    }

    std::unique_ptr<TestCompositor> compositor_;
    FakeBus bus_;
    int framesShown_ = 0;
    std::unique_ptr<toolkit::Backend> backend_;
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bus_.dispatched = 0;
        for (const std::string& command : c.input) compositor_->command(command);
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            if (i + 1 == c.input.size()) bus_.arrive();   // ready from the last event's turn on
            ASSERT_TRUE(nextInput());
            ASSERT_EQ(bus_.dispatched, 0) << "the bus was served before event " << i << " was handed on";
            present();
        }
        const int shown = framesShown_;
        // Whatever comes next, the bus is served first, once the last frame is shown.
        compositor_->command(c.next);
        ASSERT_TRUE(nextInput());
        EXPECT_EQ(bus_.dispatched, 1);
        EXPECT_EQ(bus_.framesShownThen, shown);
    }
}

} // namespace
