#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/Event.h"

#include <optional>
#include <string>
#include <vector>

namespace toolkit {

enum class WindowPlacement {
    Design,          // at designPosition, as given
    CentreOnScreen,  // outer window (frame included) centred on the screen, never off its top-left
};

struct WindowOptions {
    std::string title;                    // UTF-8
    graphics::SizeI clientSize;
    graphics::PointI designPosition;
    WindowPlacement placement = WindowPlacement::Design;
    bool resizable = true;
    bool minimizeButton = true;
    bool maximizeButton = true;
    std::vector<graphics::Surface> icons;  // the main icon in several sizes, ARGB
    // The form's background, for any part of the client area that lies beyond the frame.
    graphics::ARGB background = 0xFFF0F0F0;
};

// Work besides the window system's events that the loop serves in the same wait, such as a
// bus connection. Before each wait the backend asks where and how long it may wait; once the
// descriptor is ready or the time is up it calls dispatch(), also while a modal box is up.
// dispatch() must not block. No descriptor and no timeout: nothing to wait for now.
class WaitSource {
public:
    struct Wait {
        int fd = -1;
        short events = 0;     // poll(2) flags
        int timeoutMs = -1;   // < 0: no deadline
    };
    virtual ~WaitSource() = default;
    [[nodiscard]] virtual Wait prepare() = 0;
    virtual void dispatch() = 0;
};

// The toolkit's only contact with a window system. One window per backend.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void openWindow(const WindowOptions& options) = 0;
    // Blocks for the next event; nullopt once the window is gone (closed and destroyed,
    // or the window system went away).
    virtual std::optional<Event> waitEvent() = 0;
    // Shows the pixels of `changed` (client coordinates) of the whole client-area frame.
    virtual void present(const graphics::Surface& frame, graphics::RectI changed) = 0;
    // The toolkit's standard error message box: modal; returns once the user dismissed it.
    virtual void showError(const std::string& title, const std::string& message) = 0;
    // Takes the window down; waitEvent answers nullopt afterwards.
    virtual void closeWindow() = 0;
    // Set once the window system failed under us (e.g. the server went away): one line
    // saying what happened, for the program to print before it exits non-zero.
    [[nodiscard]] virtual std::optional<std::string> failure() const { return std::nullopt; }

    // Serves `source` in every wait from now on (null: none). The source outlives its use.
    virtual void setWaitSource(WaitSource* source) { (void)source; }
    // Where the client area lies on the screen, when the window system tells it.
    [[nodiscard]] virtual std::optional<graphics::RectI> clientOnScreen() const { return std::nullopt; }
    // Dismisses the error box that showError is showing, as if the user had pressed OK.
    virtual void dismissError() {}
};

// Where a window of outer size `outer` goes when centred on a screen of size `screen`:
// (screen - outer) div 2 on each axis, never negative.
[[nodiscard]] constexpr graphics::PointI centredPosition(graphics::SizeI screen, graphics::SizeI outer) {
    const int x = (screen.width - outer.width) / 2;
    const int y = (screen.height - outer.height) / 2;
    return {x < 0 ? 0 : x, y < 0 ? 0 : y};
}

} // namespace toolkit
