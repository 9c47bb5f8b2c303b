#pragma once

// The X11 backend's class, shared by its units: X11Backend.cpp (the window and its frames)
// and X11Events.cpp (native events into toolkit events).
#include "backends/x11/X11Backend.h"
#include "backends/x11/XConnection.h"
#include "backends/x11/XPresenter.h"
#include "backends/x11/XResizeSync.h"

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace backends {

// The toolkit's backend on an X server through Xlib: one top-level window, its frames drawn
// and shown by x11::Presenter, its native events translated into toolkit events here and
// nowhere else. After the server has gone it makes no X call, and waitEvent answers nullopt.
class X11Backend final : public toolkit::Backend {
public:
    X11Backend(std::unique_ptr<x11::Connection> connection, X11Options options)
        : connection_(std::move(connection)), options_(std::move(options)) {}
    ~X11Backend() override { closeWindow(); }
    X11Backend(const X11Backend&) = delete;
    X11Backend& operator=(const X11Backend&) = delete;

    void openWindow(const toolkit::WindowOptions& options) override;
    std::optional<toolkit::Event> waitEvent() override;
    toolkit::Frame* beginFrame(graphics::SizeI size) override;
    void endFrame(graphics::RectI damage) override;
    void showError(const std::string& title, const std::string& message) override;
    void closeWindow() override;
    [[nodiscard]] std::optional<std::string> failure() const override;
    void setWaitSource(toolkit::WaitSource* source) override { connection_->setWaitSource(source); }
    [[nodiscard]] std::optional<graphics::RectI> clientOnScreen() const override;
    [[nodiscard]] int screenPixelsPerLogical() const override { return scale_; }
    void dismissError() override;

private:
    // The window, unmapped, at `position` with `client` size and its hints; throws one line.
    void createWindow(const toolkit::WindowOptions& options, graphics::PointI position, graphics::SizeI client);
    void setHints(const toolkit::WindowOptions& options, graphics::PointI position, graphics::SizeI client);
    std::optional<toolkit::Event> translate(XEvent& event);
    std::optional<toolkit::Event> exposed(const XExposeEvent& event);
    std::optional<toolkit::Event> configured(XEvent& event);
    std::optional<toolkit::Event> clientMessage(XEvent& event);
    std::optional<toolkit::Event> focusChanged(const XFocusChangeEvent& event);
    [[nodiscard]] std::optional<toolkit::Event> buttonEvent(const XButtonEvent& e) const;
    // Replaces `event` with the newest of the run of queued events of the same type for
    // our window that directly follow it; `taken` sees each one taken from the queue.
    void takeNewestOfRun(XEvent& event, const std::function<void(const XEvent&)>& taken = {});
    void fillBeyondFrame(graphics::RectI exposed);
    // The frame of `size` is on its way to the screen, `changed` of it put by requests from
    // `serial` on: the point after which a frame counts as presented.
    void framePresented(graphics::SizeI size, graphics::RectI changed, unsigned long serial);
    [[nodiscard]] unsigned long nextSerial() const;
    // Adds an exposed rectangle to what the next expose event repaints, unless a whole frame
    // put after the server made it covers it.
    void noteExposed(const XExposeEvent& e);
    // The window went (closed, or destroyed under us): nothing is left to show frames on.
    void dropWindow();
    void destroyWindow(Window window);

    std::unique_ptr<x11::Connection> connection_;
    X11Options options_;
    // The window's device pixels to the toolkit's logical ones: the X server speaks in device
    // pixels (the window's size, expose areas, the pointer), the toolkit in logical ones.
    [[nodiscard]] graphics::PointI logical(int x, int y) const { return {floorDiv(x), floorDiv(y)}; }
    [[nodiscard]] int floorDiv(int v) const { return v >= 0 ? v / scale_ : -((-v + scale_ - 1) / scale_); }

    Window window_ = None;
    bool managed_ = false;
    int scale_ = 1;
    graphics::SizeI clientSize_;   // the window's, device pixels
    graphics::RectI exposed_;
    graphics::ARGB background_ = 0;
    graphics::SizeI frameSize_;   // of the last frame presented
    unsigned long wholeFrameSerial_ = 0;    // the first request of the last whole frame put
    bool destroyedByOther_ = false;
    bool focused_ = false;   // the window has the keyboard focus, as last told
    std::unique_ptr<x11::Presenter> presenter_;
    std::unique_ptr<x11::ResizeSync> resizeSync_;
    Window errorBox_ = None;   // while showError runs
    bool closeAsked_ = false;  // of the window while the error box was up: waitEvent's next event
};

} // namespace backends
