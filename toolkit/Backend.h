#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/Event.h"
#include "toolkit/Frame.h"
#include "toolkit/TColor.h"

#include <array>
#include <cstdint>
#include <functional>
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
    // The toolkit draws the window's frame where the window system draws none (else such a
    // window has none).
    bool drawsFrame = false;
    bool closeButton = true;
    bool minimizeButton = true;
    bool maximizeButton = true;
    std::vector<graphics::Surface> icons;  // the main icon in several sizes, ARGB
    // The form's background, for any part of the client area that lies beyond the frame.
    graphics::ARGB background = ColorToARGB(clBtnFace);
};

// The frame the toolkit draws around the client area itself, in logical pixels: `border` is
// the part the user sees as the window (title bar, edges), `margin` a transparent band beyond
// it where the pointer still grips the edges. The window's surface is the client area plus
// both; the window the compositor places and snaps is the surface less the margin.
struct FrameInsets {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend constexpr bool operator==(const FrameInsets&, const FrameInsets&) = default;
};
struct FrameLayout {
    FrameInsets border;
    FrameInsets margin;
    friend constexpr bool operator==(const FrameLayout&, const FrameLayout&) = default;
};

// What the user began on a frame the toolkit draws, for the window system to carry out with
// the press that began it.
struct WindowAction {
    enum class Kind { Move, Resize, ShowMenu, ToggleMaximize, Minimize };
    Kind kind = Kind::Move;
    WindowEdges edges = 0;    // Resize: the edges dragged
    graphics::PointI at;      // ShowMenu: where, in client coordinates
    friend constexpr bool operator==(const WindowAction&, const WindowAction&) = default;
};

// The pointer's look over the window: the arrow, or the shape that says a drag from there
// resizes the window by that edge or corner.
enum class PointerShape : std::uint8_t {
    Arrow, ResizeTop, ResizeBottom, ResizeLeft, ResizeRight,
    ResizeTopLeft, ResizeTopRight, ResizeBottomLeft, ResizeBottomRight,
};
inline constexpr int kPointerShapes = 9;

// The shape for a resize by `edges`; the arrow for no edge or a pair that is no corner.
[[nodiscard]] constexpr PointerShape resizePointer(WindowEdges edges) {
    switch (edges) {
    case kEdgeTop: return PointerShape::ResizeTop;
    case kEdgeBottom: return PointerShape::ResizeBottom;
    case kEdgeLeft: return PointerShape::ResizeLeft;
    case kEdgeRight: return PointerShape::ResizeRight;
    case kEdgeTop | kEdgeLeft: return PointerShape::ResizeTopLeft;
    case kEdgeTop | kEdgeRight: return PointerShape::ResizeTopRight;
    case kEdgeBottom | kEdgeLeft: return PointerShape::ResizeBottomLeft;
    case kEdgeBottom | kEdgeRight: return PointerShape::ResizeBottomRight;
    default: return PointerShape::Arrow;
    }
}

// Who the program is to the window system: the same for every backend, named by the shell.
struct ProgramIdentity {
    std::string name;    // what its messages begin with, and X11's WM_CLASS instance: argv[0]'s basename
    std::string appId;   // the desktop entry's name: the Wayland app id and X11's WM_CLASS class
};

// Whose turn a wait is. A backend that reads more of what has come before it hands on an
// event (the window system's input being the loop's turn) waits with Input: a source due
// then is owed to the next wait, as if the window system's input had been ready with it.
enum class SourceTurn { Source, Input };

// Work besides the window system's events that the loop serves in the same wait, such as
// bus connections. Before each wait the backend asks where and how long it may wait; once a
// descriptor is ready or the time is up it calls dispatch(), also while a modal box is up.
// Window-system input that is ready at the same time goes first: the source is then served at
// the start of the next wait, once the event is handled and its frame handed on, whatever is
// ready then. dispatch() must not block. No descriptor and no timeout: nothing to wait for now.
class WaitSource {
public:
    struct Descriptor {
        int fd = -1;          // < 0: none
        short events = 0;     // poll(2) flags
    };
    struct Wait {
        std::array<Descriptor, 2> descriptors;
        int timeoutMs = -1;   // < 0: no deadline
    };
    virtual ~WaitSource() = default;
    [[nodiscard]] virtual Wait prepare() = 0;
    virtual void dispatch() = 0;

private:
    friend int waitWithSource(int fd, WaitSource* source, int timeoutMs, short& revents, SourceTurn turn,
                              const std::function<bool()>& queued);
    friend void serveOwed(WaitSource* source);
    bool owed_ = false;   // was due while window-system input was ready: served in the next wait
};

// One wait of a backend: polls the window system's descriptor `fd` for input together with
// `source` (if any) for at most `timeoutMs` (< 0: no limit; the source's deadline may be
// nearer), dispatches the source when it is due (or owed, see WaitSource), and returns
// poll(2)'s result (never interrupted by a signal) with `revents` the window system's ready
// events. `queued`: whether the window system's library holds input already read (Xlib's
// queue). Where the owed source was served or input was read into that queue, the wait only
// looks (a timeout of 0).
int waitWithSource(int fd, WaitSource* source, int timeoutMs, short& revents,
                   SourceTurn turn = SourceTurn::Source, const std::function<bool()>& queued = {});

// Dispatches `source` if a wait owes it: for a backend that hands on events it has already
// read, and so waits at no start of a turn, once the event before is handled and painted.
void serveOwed(WaitSource* source);

// The toolkit's only contact with a window system. One window per backend.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void openWindow(const WindowOptions& options) = 0;
    // Blocks for the next event; nullopt once the window is gone (closed and destroyed,
    // or the window system went away). A close the user asked for comes before every event
    // still queued: however far behind the window system's stream the loop has fallen, the
    // window goes at once.
    virtual std::optional<Event> waitEvent() = 0;
    // The frame seam, paced by the window system (a frame clock). beginFrame hands out the frame
    // the next picture is drawn into, for a client area of `size` (logical pixels), in device
    // pixels at the backend's scale: where the last frame shown had that size and scale, it
    // holds that frame's pixels; after a change of either the caller draws it all. Until
    // endFrame, a further call of the same size hands out the same frame as it is, and one of
    // another size the frame for that size instead. endFrame shows `damage` (device pixels) of
    // it; from then on the frame may be in the window system's hands, and it is drawn into
    // again only after the next beginFrame, which may hand out another one. Between the two
    // the frame is the caller's alone. It stays the backend's and lives until the next
    // beginFrame or the backend's end.
    // Null is "not now": the window system holds every buffer the window may have, or has not
    // yet taken the last frame (a compositor's frame callback has not come, an X server has
    // not read it). No backend waits for either, nor makes buffers beyond its few: the caller
    // keeps what it meant to draw (the form its invalid area), and the backend posts a
    // FrameReadyEvent once a frame can be had (a buffer let go, the frame taken), or an expose
    // where it wants the window drawn whole then, after which the caller asks again. So the
    // loop stays free for every other event, a close above all, whatever the peer does.
    // The buffers for a new size are made before the answer, even a null one: throws
    // std::bad_alloc (toolkit::FrameTooLarge for a size no frame can have) when pixels of that
    // size cannot be had; the last frame then stays. Null as well where no window is up (the
    // window system went away).
    virtual Frame* beginFrame(graphics::SizeI size) = 0;
    virtual void endFrame(graphics::RectI damage) = 0;
    // The toolkit's standard error message box: modal; returns once the user dismissed it, or
    // once the main window was asked to close (the close then comes from waitEvent next).
    virtual void showError(const std::string& title, const std::string& message) = 0;
    // Takes the window down; waitEvent answers nullopt afterwards.
    virtual void closeWindow() = 0;
    // Set once the window system failed under us (e.g. the server went away): one line
    // saying what happened, for the program to print before it exits non-zero.
    [[nodiscard]] virtual std::optional<std::string> failure() const { return std::nullopt; }

    // Serves `source` in every wait from now on (null: none). The source outlives its use.
    virtual void setWaitSource(WaitSource* source) { (void)source; }
    // Where the client area lies on the screen, in the window system's pixels (an X screen's
    // are device pixels), when the window system tells it.
    [[nodiscard]] virtual std::optional<graphics::RectI> clientOnScreen() const { return std::nullopt; }
    // How many of the window system's pixels a logical pixel spans.
    [[nodiscard]] virtual int screenPixelsPerLogical() const { return 1; }
    // Dismisses the error box that showError is showing, as if the user had pressed OK.
    virtual void dismissError() {}

    // A window whose states say ownFrame has its frame drawn by the toolkit: from the next
    // beginFrame on, its size is the whole surface's (client area and `layout`), positions in
    // events stay in client coordinates (negative or beyond the client size over the frame),
    // and the window system is told where the window lies in the surface.
    virtual void setFrameLayout(const FrameLayout& layout) { (void)layout; }
    // Carries out what the user began on that frame, with the pointer press that began it.
    virtual void windowAction(const WindowAction& action) { (void)action; }
    // The pointer's look over the main window from now on, until it leaves the window: it
    // comes in as the arrow. The images are the window system's or its cursor theme's.
    virtual void setPointerShape(PointerShape shape) { (void)shape; }
};

// Where a window of outer size `outer` goes when centred on a screen of size `screen`:
// (screen - outer) div 2 on each axis, never negative.
[[nodiscard]] constexpr graphics::PointI centredPosition(graphics::SizeI screen, graphics::SizeI outer) {
    const int x = (screen.width - outer.width) / 2;
    const int y = (screen.height - outer.height) / 2;
    return {x < 0 ? 0 : x, y < 0 ? 0 : y};
}

} // namespace toolkit
