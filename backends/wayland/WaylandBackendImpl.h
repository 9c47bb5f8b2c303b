#pragma once

// The Wayland backend's class, shared by the units that implement it by job: the connection
// (WaylandBackend.cpp), the globals, the seat and the cursor (WaylandGlobals.cpp), toplevels
// and their frames (WaylandToplevel.cpp), input (WaylandInput.cpp) and the error box
// (WaylandErrorBox.cpp). Only the Wayland backend includes it.

#include "backends/wayland/ShmStorage.h"
#include "backends/wayland/ScaleTracker.h"
#include "backends/wayland/WaylandKeys.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/Backend.h"
#include "toolkit/Event.h"
#include "toolkit/FrameRing.h"
#include "toolkit/decorations/WindowFrame.h"

#include "backends/wayland/WaylandLibraries.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct wl_cursor_theme;
struct wp_viewporter;
struct wp_viewport;
struct wp_fractional_scale_manager_v1;
struct wp_fractional_scale_v1;

namespace toolkit {
class MessageBoxView;
}

namespace backends {

class WaylandBackend;

namespace wayland {

// One toplevel window: its surface with its xdg-shell roles, the compositor's decoration of
// it where it offers one, and the ring of wl_shm buffers its frames are drawn into. Where
// the compositor draws no frame, the toolkit's own is drawn in the same buffers around the
// client area (`ownFrame`, laid out by `layout`), and `size` is the whole surface's. Its frame clock: at most one frame is
// on its way to the screen at a time, and while it is (its frame callback has not come), or
// while the compositor holds every buffer, no frame is handed out (`frameOwed` then), and
// the callback or the release that ends it says so (frameReady); a redraw asked for meanwhile
// (`redrawOwed`, a new scale) waits for it too. A configure acknowledged meanwhile is committed
// with the next frame. A frame finished before the first configure is `pending` until then,
// its damage the pending damage.
struct Toplevel {
    backends::WaylandBackend* owner = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;   // while the compositor may draw the frame
    wl_callback* modeAsked = nullptr;       // until the compositor has read our request for a mode
    bool resizable = true;
    bool mayFrame = true;                   // our own frame may be drawn where the compositor draws none
    // What the compositor's configures said, applied once all that came is read: of a backlog
    // of configures (each acknowledged as it comes) only the newest is sized and painted.
    struct Configure {
        graphics::SizeI size;          // the window's geometry; 0: ours to choose
        toolkit::WindowStates states;
        std::uint32_t mode = 0;        // the decoration's, 0 until told
    };
    Configure told;
    std::vector<std::uint32_t> serials;    // of the configures not yet applied
    bool configurePending = false;
    int modeChanges = 0;
    // As applied: our own frame or none, its insets, the window's states.
    bool ownFrame = false;
    toolkit::FrameLayout layout;
    toolkit::WindowStates states;
    graphics::RectI geometry;               // the window geometry set last
    std::unique_ptr<ShmStorage> storage;
    std::unique_ptr<toolkit::FrameRing> ring;   // over storage
    graphics::SizeI size;                     // the surface's, logical
    graphics::SizeI drawnSize;                // logical, of the frame begun last
    toolkit::FrameLayout drawnLayout;         // of our frame in it
    bool configured = false;
    bool ackToCommit = false;                 // a configure acknowledged but not yet committed
    bool hasContent = false;                  // a buffer has been attached
    wl_callback* frameCallback = nullptr;
    bool frameOwed = false;                   // a frame was refused since the last handed out
    bool redrawOwed = false;                  // to be drawn whole once a frame can be had
    bool pending = false;                     // the ring's newest is finished, not yet attached
    graphics::RectI pendingDamage;
    bool closeRequested = false;
    // Which outputs the window is on and its preferred scale (WaylandScale.cpp), from which
    // the backend tells the scale it should be drawn at; and the one it is drawn at: the same,
    // or lower where a buffer at it would be too large.
    wayland::ScaleTracker scales;
    graphics::DeviceScale scale;
    // Where the compositor offers them: the viewport that maps a buffer at a fractional scale
    // onto the logical size, and the surface's preferred scale.
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    graphics::DeviceScale shownScale{0};      // of the buffer attached last; none yet
    int bufferScale = 1;                      // wl_surface's, as last set
    graphics::SizeI destination{-1, -1};      // the viewport's, as last set; -1: none
};

} // namespace wayland

// The toolkit's backend on a Wayland compositor: one xdg-shell toplevel, its frame the
// compositor's where it offers xdg-decoration and says it draws it, else the toolkit's own
// (WindowFrame), drawn by the toolkit for the main window and here for the error box; its frames drawn into the wl_shm buffers they are
// shown from and paced by frame callbacks; pointer events translated into toolkit events
// here and nowhere else, the moves of one pointer frame merged into one. After the
// connection fails it makes no request, and waitEvent answers nullopt.
class WaylandBackend final : public toolkit::Backend {
public:
    using Toplevel = wayland::Toplevel;

    WaylandBackend(wl_display* display, const toolkit::ProgramIdentity& identity, std::string name);
    ~WaylandBackend() override;
    WaylandBackend(const WaylandBackend&) = delete;
    WaylandBackend& operator=(const WaylandBackend&) = delete;

    void openWindow(const toolkit::WindowOptions& options) override;
    std::optional<toolkit::Event> waitEvent() override;
    toolkit::Frame* beginFrame(graphics::SizeI size) override;
    void endFrame(graphics::RectI damage) override;
    void showError(const std::string& title, const std::string& message) override;
    void closeWindow() override;
    [[nodiscard]] std::optional<std::string> failure() const override { return failure_; }
    void setWaitSource(toolkit::WaitSource* source) override { waitSource_ = source; }
    void windowAction(const toolkit::WindowAction& action) override;
    void setFrameLayout(const toolkit::FrameLayout& layout) override { toolkitLayout_ = layout; }
    void setPointerShape(toolkit::PointerShape shape) override;
    void dismissError() override {
        if (box_ != nullptr) box_->done = true;
    }

private:
    // Reads and dispatches what the compositor sent, waiting up to `timeoutMs` (-1: for ever);
    // `read`, if given, says whether anything was read. False once the connection has failed.
    // The one wait of the backend: every other goes through it (waitUntil). `turn`: see
    // toolkit::SourceTurn.
    bool dispatch(int timeoutMs, bool* read = nullptr, toolkit::SourceTurn turn = toolkit::SourceTurn::Source);
    // Dispatches until `done()`, the main window is asked to close, `limit` has passed (none:
    // no limit) or the connection fails; true when `done()`.
    bool waitUntil(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> limit);
    // Reads and dispatches all that the compositor has sent so far, without waiting; the wait
    // source's turn comes after the event these reads are for (toolkit::SourceTurn::Input).
    void readWhatHasCome();
    void lose();
    void teardown();
    // A round trip that gives up after `limit`, or once the main window is asked to close:
    // false when no answer came by then or the connection failed.
    bool roundtripWithin(std::chrono::milliseconds limit);
    void bindGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void seatCapabilities(std::uint32_t capabilities);

    void decorate(Toplevel& window, const std::string& title, Toplevel* parent);
    void destroy(Toplevel& window);
    // Sizes and paints `window` for the newest configure told (see Toplevel::Configure).
    void applyConfigure(Toplevel& window);
    void applyConfigures();
    // The compositor's answer on the decoration is taken no more: our own frame from now on.
    void dropDecoration(Toplevel& window);
    // Where the client area lies in `window`'s surface: logical offset, and device rectangle.
    [[nodiscard]] graphics::PointI clientOrigin(const Toplevel& window) const;
    // The layout of the frame drawn around `window`'s client area in the frames it shows.
    [[nodiscard]] const toolkit::FrameLayout& drawnLayout(const Toplevel& window) const;
    [[nodiscard]] graphics::SizeI clientSizeOf(const Toplevel& window) const;
    // `window`'s next frame, of `size`; null when none can be had now (the frame clock: see
    // Toplevel) or at all (the connection lost). Never waits. Throws std::bad_alloc when
    // buffers of a new size cannot be had, or none fits.
    toolkit::Frame* begin(Toplevel& window, graphics::SizeI size);
    // Shows `damage` of the frame begun: attached now, or once the last one's frame is done.
    void finish(Toplevel& window, graphics::RectI damage);
    // `overTheOld`: an acknowledgement goes alone even where the surface shows another size,
    // once no frame of the new size is to come.
    void commit(Toplevel& window, bool overTheOld = false);
    void commitAcksLeft();
    void placeGeometry(Toplevel& window);
    void frameDone(Toplevel& window);
    // Where no frame of `window` is on its way and one was refused or a redraw is owed: the
    // loop is told (a FrameReadyEvent, or an expose of it all), or the error box drawn again.
    void frameReady(Toplevel& window);
    // `window` drawn again whole: at once, or at the frame callback of the frame on its way,
    // so that a storm of changes (of scale) costs at most one frame a frame.
    void redraw(Toplevel& window);

    void push(toolkit::Event event);
    void tellFocus();   // a FocusEvent when the keyboard came to or left the main window
    void flushMove();
    void pointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    void pointerLeave();
    void pointerMotion(wl_fixed_t x, wl_fixed_t y);
    void pointerButton(std::uint32_t button, std::uint32_t state);
    void keyboardKey(std::uint32_t key, std::uint32_t state);
    // Touch (WaylandInput.cpp): the first finger down on the main window, while no other is,
    // stands for the pointer until it lifts or is cancelled; its moves of one frame are one.
    void touchDown(std::uint32_t serial, wl_surface* surface, std::int32_t id, wl_fixed_t x, wl_fixed_t y);
    void touchMotion(std::int32_t id, wl_fixed_t x, wl_fixed_t y);
    void touchUp(std::int32_t id);
    void touchFrame();
    void touchCancel();
    [[nodiscard]] graphics::PointI frameTouchPoint(graphics::PointI at) const;

    // Scales (WaylandScale.cpp): the outputs, the surfaces on them, the preferred scale.
    void bindOutput(wl_registry* registry, std::uint32_t name, std::uint32_t version);
    void removeGlobal(std::uint32_t name);
    void outputDone(wl_output* output);
    void surfaceOnOutput(wl_surface* surface, wl_output* output, bool entered);
    // The windows that are up: the main one, the error box.
    [[nodiscard]] std::vector<Toplevel*> toplevels();
    // The window's outputs followed from now on, and its viewport and preferred scale where
    // the compositor has both; before it is on an output it assumes `assumed`, if given.
    void followScale(Toplevel& window, std::optional<graphics::DeviceScale> assumed);
    void unfollowScale(Toplevel& window);
    // The scale `window` should be drawn at, from its outputs' and its preferred scale.
    [[nodiscard]] graphics::DeviceScale wantedScale(const Toplevel& window) const;
    // The scale a frame of `size` of `window` is drawn at; none when no buffer of it can be had.
    [[nodiscard]] std::optional<graphics::DeviceScale> drawingScale(const Toplevel& window, graphics::SizeI size) const;
    // The size a configure that asks for `asked` is acknowledged at, and its scale: `asked`
    // where a scale from the window's own down to the lowest fits it (1 without a viewport,
    // DeviceScale::kMinPer120 with one), else each side cut to the largest that fits there.
    [[nodiscard]] std::pair<graphics::SizeI, graphics::DeviceScale> placement(const Toplevel& window, graphics::SizeI asked) const;
    // Takes the window's tracker's answer at its size; a new scale repaints it whole at once.
    void scaleChanged(Toplevel& window);
    // The cursor images made again where the main window's scale asks for other sizes of them.
    void arrowScaleChanged();
    // The buffer scale or viewport for the buffer about to be attached, at its scale.
    void placeBuffer(Toplevel& window, graphics::DeviceScale scale);

    static const wl_registry_listener kRegistryListener;
    static const wl_seat_listener kSeatListener;
    static const wl_pointer_listener kPointerListener;
    static const wl_keyboard_listener kKeyboardListener;
    static const wl_touch_listener kTouchListener;
    static const wl_callback_listener kFrameListener;
    static const wl_callback_listener kModeAskedListener;
    static const wl_output_listener kOutputListener;
    static const wl_surface_listener kSurfaceListener;
    static const xdg_wm_base_listener kWmBaseListener;
    static const xdg_surface_listener kXdgSurfaceListener;
    static const xdg_toplevel_listener kToplevelListener;
    static const zxdg_toplevel_decoration_v1_listener kDecorationListener;

    wl_display* display_;
    std::string program_;   // begins every message
    std::string appId_;
    std::string name_;      // the compositor's
    bool lost_ = false;
    std::optional<std::string> failure_;
    toolkit::WaitSource* waitSource_ = nullptr;

    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::uint32_t seatVersion_ = 0;
    wl_pointer* pointer_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wayland::Keys keys_;
    wl_touch* touch_ = nullptr;
    wl_surface* touchFocus_ = nullptr;            // the main window's, while a finger counts
    std::optional<std::int32_t> touchId_;         // the finger that counts
    std::optional<graphics::PointI> touchMove_;   // its place not yet delivered, logical
    graphics::PointI touchDevice_;                // the device pixel of touchMove_
    bool touchOnFrame_ = false;                   // the finger went down on our frame
    graphics::PointI touchAt_;                    // its last place, client coordinates
    xdg_wm_base* wmBase_ = nullptr;
    zxdg_decoration_manager_v1* decorations_ = nullptr;
    std::uint32_t decorationsName_ = 0;   // the registry's
    toolkit::FrameLayout toolkitLayout_;  // of the frame the toolkit draws round the main window
    std::uint32_t pressSerial_ = 0;       // of the last button press, for a move or resize it begins
    // The pointer's images, each shape's made when first shown, at cursorScale_: from the
    // cursor theme's file, else from libwayland-cursor's built-in images (cursorTheme_, loaded
    // only then); a shape neither has is shown as the arrow.
    struct Cursor {
        bool tried = false;
        std::unique_ptr<wayland::ShmBuffer> buffer;   // the theme file's image; null for a built-in one
        wl_surface* surface = nullptr;                // null: none to be had
        graphics::PointI hotspot;                     // logical
    };
    std::array<Cursor, toolkit::kPointerShapes> cursors_;
    wl_cursor_theme* cursorTheme_ = nullptr;
    toolkit::PointerShape cursorShape_ = toolkit::PointerShape::Arrow;   // over the main window; the arrow once it leaves
    // The shape's image, made if it was not yet tried; the arrow's where it has none; null
    // where not even the arrow can be had.
    Cursor* cursorFor(toolkit::PointerShape shape);
    void makeCursor(Cursor& cursor, toolkit::PointerShape shape);
    void dropCursors();
    // The image for where the pointer is, set with the serial of its enter.
    void showCursor();

    // Each output owns its scale; the windows on it read it from here.
    struct Output : wayland::OutputScale {
        wl_output* output = nullptr;
    };
    std::vector<Output> outputs_;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractionalScales_ = nullptr;
    int cursorScale_ = 1;           // the cursor images' buffer scale

    Toplevel main_;
    bool open_ = false;
    graphics::SizeI clientSize_;
    std::deque<toolkit::Event> events_;

    // Where the pointer is, and on which of our surfaces; the move not yet delivered.
    wl_surface* pointerFocus_ = nullptr;
    wl_surface* keyboardFocus_ = nullptr;
    bool focusTold_ = false;
    graphics::PointI pointerAt_;
    graphics::PointI pointerDevice_;    // the device pixel under it, at the scale of its window
    std::optional<graphics::PointI> pendingMove_;
    graphics::PointI pendingDevice_;    // the device pixel of pendingMove_
    std::uint32_t pointerSerial_ = 0;   // of the last enter, for setting the arrow again
    toolkit::ShiftBits buttons_ = 0;

    // The error box while it is up: input to the main window goes nowhere meanwhile.
    struct Box {
        Toplevel window;
        const toolkit::MessageBoxView* view = nullptr;
        bool pressed = false;
        bool done = false;
        bool stale = false;   // to be drawn again (at a new scale)
        std::string title;
        std::optional<toolkit::decorations::WindowFrame> frame;   // our own, where the compositor draws none
    };
    Box* box_ = nullptr;
    void paintBox();
};

} // namespace backends
