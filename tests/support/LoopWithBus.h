#pragma once

// A backend driven in the test's own process as the toolkit drives it (each event handled,
// then a frame shown), with a stand-in for the accessibility bus beside it that notes when it
// was served. Header-only: the toolkit's headers alone, no window system's.
#include <gtest/gtest.h>

#include "toolkit/Backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace testsupport {

// A bus whose dispatch reads what has come, as sd-bus does, and notes how many frames the
// window had shown by then. `beforePoll`, if set, runs once in the next wait just before it
// polls: input it makes arrive is there together with the bus.
class BusStandIn final : public toolkit::WaitSource {
public:
    BusStandIn() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
    ~BusStandIn() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;

    void arrive() const { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
    Wait prepare() override {
        if (beforePoll) std::exchange(beforePoll, {})();
        Wait wait;
        wait.descriptors[0] = {fds_[0], POLLIN};
        return wait;
    }
    void dispatch() override {
        pollfd p{fds_[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 0) == 1 && read(fds_[0], &c, 1) == 1) {}
        ++dispatched;
        framesShownThen = framesShown != nullptr ? *framesShown : -1;
    }

    int dispatched = 0;
    int framesShownThen = -1;
    const int* framesShown = nullptr;
    std::function<void()> beforePoll;

private:
    int fds_[2] = {-1, -1};
};

// The loop around a backend whose window is open at `clientSize`: frames of one colour, shown
// for every event but input and focus; `shown`, if set, runs after each (to wait until the
// window system has it).
class LoopWithBus {
public:
    LoopWithBus(std::unique_ptr<toolkit::Backend> backend, graphics::SizeI clientSize)
        : backend_(std::move(backend)), size_(clientSize) {
        bus.framesShown = &framesShown;
        backend_->setWaitSource(&bus);
    }
    LoopWithBus(const LoopWithBus&) = delete;
    LoopWithBus& operator=(const LoopWithBus&) = delete;

    [[nodiscard]] toolkit::Backend& backend() const { return *backend_; }

    // The next event, and the frame for it unless it is input or focus.
    std::optional<toolkit::Event> next() {
        std::optional<toolkit::Event> event = backend_->waitEvent();
        if (!event) {
            ADD_FAILURE() << "the window is gone: " << backend_->failure().value_or("closed");
        } else if (std::holds_alternative<toolkit::FrameReadyEvent>(*event)) {
            if (owed_) present();
        } else if (!isInput(*event) && !std::holds_alternative<toolkit::FocusEvent>(*event)) {
            present();
        }
        return event;
    }
    // The next pointer move or button (nullopt on a failure).
    std::optional<toolkit::Event> nextInput() {
        for (;;) {
            std::optional<toolkit::Event> event = next();
            if (!event || testing::Test::HasFatalFailure()) return std::nullopt;
            if (isInput(*event)) return event;
        }
    }
    // A frame of the whole window; where the backend has none now, when it says it has.
    void present() {
        toolkit::Frame* frame = backend_->beginFrame(size_);
        owed_ = frame == nullptr;
        if (owed_) return;
        for (int y = 0; y < frame->pixels.height(); ++y)
            std::fill_n(frame->pixels.row(y), frame->pixels.width(), graphics::ARGB{0xffffffff});
        backend_->endFrame(frame->pixels.bounds());
        ++framesShown;
        if (shown) shown();
    }
    static bool isInput(const toolkit::Event& event) {
        return std::holds_alternative<toolkit::PointerMoveEvent>(event) || std::holds_alternative<toolkit::ButtonEvent>(event);
    }

    BusStandIn bus;
    int framesShown = 0;
    std::function<void()> shown;

private:
    std::unique_ptr<toolkit::Backend> backend_;   // after the bus: it goes first
    graphics::SizeI size_;
    bool owed_ = false;
};

} // namespace testsupport
