#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/Backend.h"
#include "toolkit/Event.h"
#include "toolkit/FrameRing.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace backends {

// A window that exists only in memory, for tests, benchmarks and snapshots. Events come from
// a script (post...); waitEvent hands them out in order and answers nullopt once the script is
// used up or the window is closed, which ends an event loop. Presented pixels land in client()
// in client device pixels (client pixels at scale 1), and with a frame the toolkit draws the
// whole surface in window(); each frame shown is recorded (its damage, and a copy of the whole
// frame unless keepFrames is off). Its frames come from the toolkit's frame ring, over heap
// buffers. Error boxes are recorded and return at once. A wait
// source is served before each scripted event when its descriptor is ready (never waited for).
class OffscreenBackend final : public toolkit::Backend {
public:
    struct Options {
        graphics::SizeI screen{1920, 1080};
        // Frame around the client area: left, top (title bar), right, bottom.
        int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
        bool keepFrames = true;
        // Queue an expose of the whole client area on open, as a window system does on map.
        bool exposeOnOpen = true;
        // How many buffers frames are drawn into, in turn where the window system holds them,
        // as a compositor's are. With one, the window shows that buffer itself while their
        // sizes agree (the changed area is copied where they differ). With n >= 2 the window shows each whole
        // buffer, and holds the last n - 1 shown; a write into the newest meanwhile is
        // counted (writesWhileShown()).
        int buffers = 1;
        // The window's device scale: client() and the frames are of the client size times it.
        graphics::DeviceScale scale;
        // The toolkit draws the window's frame, as on a compositor that draws none: the window
        // says so as it opens, in `states`; frames are then of the whole surface (window()).
        bool ownFrame = false;
        toolkit::WindowStates states;
    };
    struct Frame {
        graphics::RectI changed;
        graphics::Surface pixels;   // empty when keepFrames is off
    };
    struct ErrorBox {
        std::string title, message;
    };

    OffscreenBackend();
    explicit OffscreenBackend(const Options& options);

    void postExpose(graphics::RectI area) { post(toolkit::ExposeEvent{area}); }
    void postMove(graphics::PointI position, toolkit::ShiftBits shift = 0) { post(toolkit::PointerMoveEvent{position, shift}); }
    void postButton(graphics::PointI position, bool pressed, toolkit::MouseButton button = toolkit::MouseButton::Left);
    void postResize(graphics::SizeI clientSize) { post(toolkit::ResizeEvent{clientSize}); }
    void postClose() { post(toolkit::CloseEvent{}); }
    // From now on the window holds every buffer, as a compositor that releases none does:
    // beginFrame answers not now (null) until a scripted release (postRelease) is handed out,
    // a FrameReadyEvent.
    void holdBuffers() { holding_ = true; }
    void postRelease() { post(toolkit::FrameReadyEvent{}); }
    void postStates(const toolkit::WindowStates& states) { post(toolkit::WindowStateEvent{states}); }
    void post(const toolkit::Event& event) { script_.push_back(event); }

    void openWindow(const toolkit::WindowOptions& options) override;
    std::optional<toolkit::Event> waitEvent() override;
    toolkit::Frame* beginFrame(graphics::SizeI size) override;
    void endFrame(graphics::RectI damage) override;
    void showError(const std::string& title, const std::string& message) override;
    void closeWindow() override;
    void setWaitSource(toolkit::WaitSource* source) override { waitSource_ = source; }
    void setFrameLayout(const toolkit::FrameLayout& layout) override { layout_ = layout; }
    void windowAction(const toolkit::WindowAction& action) override { actions_.push_back(action); }
    void setPointerShape(toolkit::PointerShape shape) override { pointerShape_ = shape; }
    [[nodiscard]] toolkit::PointerShape pointerShape() const { return pointerShape_; }
    // With a frame of the toolkit's: the layout it last gave, the whole surface last shown,
    // and what the user began on the frame, in order.
    [[nodiscard]] const toolkit::FrameLayout& frameLayout() const { return layout_; }
    [[nodiscard]] const graphics::Surface& window() const { return window_; }
    [[nodiscard]] const std::vector<toolkit::WindowAction>& actions() const { return actions_; }
    [[nodiscard]] std::optional<graphics::RectI> clientOnScreen() const override;
    [[nodiscard]] toolkit::WaitSource* waitSource() const { return waitSource_; }

    [[nodiscard]] bool isOpen() const { return open_; }
    [[nodiscard]] int openCount() const { return openCount_; }
    [[nodiscard]] const toolkit::WindowOptions& windowOptions() const { return windowOptions_; }
    // The outer window's top-left on the screen.
    [[nodiscard]] graphics::PointI position() const { return position_; }
    [[nodiscard]] const graphics::Surface& client() const { return client_; }
    [[nodiscard]] const std::vector<Frame>& frames() const { return frames_; }
    [[nodiscard]] std::size_t presentCount() const { return presentCount_; }
    // How many times the buffer shown last was found written before the next beginFrame.
    [[nodiscard]] int writesWhileShown() const { return writesWhileShown_; }
    // How many times beginFrame answered not now.
    [[nodiscard]] int refusedFrames() const { return refusedFrames_; }
    [[nodiscard]] const std::vector<ErrorBox>& errors() const { return errors_; }

    // Writes client() to a PNG file. False with one line in *error on failure.
    bool snapshot(const std::string& path, std::string* error = nullptr) const;

private:
    Options options_;
    std::deque<toolkit::Event> script_;
    bool open_ = false;
    bool closed_ = false;
    int openCount_ = 0;
    toolkit::WindowOptions windowOptions_;
    graphics::PointI position_;
    graphics::SizeI clientSize_;   // logical
    graphics::Surface client_;
    graphics::Surface window_;
    toolkit::FrameLayout layout_;
    std::vector<toolkit::WindowAction> actions_;
    toolkit::PointerShape pointerShape_ = toolkit::PointerShape::Arrow;
    std::vector<Frame> frames_;
    std::size_t presentCount_ = 0;
    std::vector<ErrorBox> errors_;
    toolkit::WaitSource* waitSource_ = nullptr;

    // Heap buffers, of which the window holds the last options_.buffers - 1 shown.
    class Storage final : public toolkit::HeapStorage {
    public:
        [[nodiscard]] bool busy(const toolkit::FrameBuffer& buffer) const override;
        std::deque<const toolkit::FrameBuffer*> held;
    };
    Storage storage_;
    toolkit::FrameRing ring_;
    graphics::Surface shownPixels_;  // what the newest held buffer held when shown
    int writesWhileShown_ = 0;
    bool holding_ = false;
    int refusedFrames_ = 0;
};

} // namespace backends
