#include "backends/wayland/WaylandBackend.h"

#include "backends/wayland/BufferRing.h"
#include "backends/wayland/CursorImage.h"
#include "graphics/Pixels.h"
#include "toolkit/MessageBoxView.h"

#include <fontconfig/fontconfig.h>
#include <libdecor.h>
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace backends {

class WaylandBackend;

namespace {

using wayland::BufferRing;

constexpr const char* kAppId = "region-demo";   // the desktop entry's name
constexpr int kDefaultCursorSize = 24;

// Set by the decoration library's error callback, which carries no user data.
std::optional<std::string> g_decorationError;

// One toplevel window: its content surface, the decoration library's frame around it, and
// the buffers its frames are drawn into. At most one frame is on its way to the screen at a
// time; a frame finished meanwhile waits in `pending` for the frame callback, and the next
// frame is drawn into that same buffer again, its damage added to the pending damage.
struct Toplevel {
    WaylandBackend* owner = nullptr;
    wl_surface* surface = nullptr;
    libdecor_frame* frame = nullptr;
    std::unique_ptr<BufferRing> ring;
    graphics::SizeI size;                     // the content size given to the decoration
    bool configured = false;
    bool ackToCommit = false;                 // a configure acknowledged but not yet committed
    bool hasContent = false;                  // a buffer has been attached
    wl_callback* frameCallback = nullptr;
    BufferRing::Buffer* pending = nullptr;    // finished, not yet attached
    graphics::RectI pendingDamage;
    BufferRing::Buffer* drawing = nullptr;    // handed out, between begin and finish
    bool drawingPending = false;              // `drawing` was the pending buffer
    graphics::Surface drawn;                  // a view of drawing's pixels
    bool closeRequested = false;
};

graphics::PointI pointOf(wl_fixed_t x, wl_fixed_t y) {
    return {static_cast<int>(std::floor(wl_fixed_to_double(x))), static_cast<int>(std::floor(wl_fixed_to_double(y)))};
}

} // namespace

// The toolkit's backend on a Wayland compositor: one decorated toplevel (libdecor draws the
// frame where the compositor does not), its frames drawn into the wl_shm buffers they are
// shown from and paced by frame callbacks; pointer events translated into toolkit events
// here and nowhere else, the moves of one pointer frame merged into one. After the
// connection fails it makes no request, and waitEvent answers nullopt.
class WaylandBackend final : public toolkit::Backend {
public:
    WaylandBackend(wl_display* display, std::string program, std::string name);
    ~WaylandBackend() override;
    WaylandBackend(const WaylandBackend&) = delete;
    WaylandBackend& operator=(const WaylandBackend&) = delete;

    void openWindow(const toolkit::WindowOptions& options) override;
    std::optional<toolkit::Event> waitEvent() override;
    void present(const graphics::Surface& frame, graphics::RectI changed) override;
    graphics::Surface& beginFrame(graphics::SizeI size) override;
    void endFrame(graphics::RectI changed) override;
    void showError(const std::string& title, const std::string& message) override;
    void closeWindow() override;
    [[nodiscard]] std::optional<std::string> failure() const override { return failure_; }
    void setWaitSource(toolkit::WaitSource* source) override { waitSource_ = source; }
    void dismissError() override {
        if (box_ != nullptr) box_->done = true;
    }

private:
    // Reads and dispatches what the compositor sent, waiting up to `timeoutMs` (-1: for ever).
    // False once the connection has failed.
    bool dispatch(int timeoutMs);
    void lose();
    void teardown();
    void roundtrip();
    void bindGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    void seatCapabilities(std::uint32_t capabilities);
    void loadCursor();

    void decorate(Toplevel& window, const std::string& title, Toplevel* parent);
    void destroy(Toplevel& window);
    void configure(Toplevel& window, libdecor_frame* frame, libdecor_configuration* configuration);
    // The surface of `window`'s next frame, of `size`; null when no buffer can be had (the
    // connection lost, an empty size). Throws std::bad_alloc when buffers of a new size cannot.
    graphics::Surface* begin(Toplevel& window, graphics::SizeI size);
    // Shows `changed` of the frame begun: attached now, or once the last one's frame is done.
    void finish(Toplevel& window, graphics::RectI changed);
    void commit(Toplevel& window);
    void frameDone(Toplevel& window);

    void push(toolkit::Event event);
    void flushMove();
    void pointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    void pointerLeave();
    void pointerMotion(wl_fixed_t x, wl_fixed_t y);
    void pointerButton(std::uint32_t button, std::uint32_t state);
    void keyboardKey(std::uint32_t key, std::uint32_t state);

    static const wl_registry_listener kRegistryListener;
    static const wl_seat_listener kSeatListener;
    static const wl_pointer_listener kPointerListener;
    static const wl_keyboard_listener kKeyboardListener;
    static const wl_callback_listener kFrameListener;
    static libdecor_interface kDecorListener;
    static libdecor_frame_interface kFrameInterface;

    // The decoration plugin draws its title before the first frame, through pango and
    // fontconfig's process-wide configuration (our text engine has one of its own): that one
    // is read on this thread meanwhile, while the plugin loads and the window opens.
    std::jthread decorationFonts_;
    wl_display* display_;
    std::string program_;
    std::string name_;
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
    libdecor* decor_ = nullptr;
    wl_cursor_theme* cursorTheme_ = nullptr;         // only where no theme is installed
    std::unique_ptr<BufferRing::Buffer> cursorBuffer_;   // the theme's arrow
    graphics::PointI cursorHotspot_;
    wl_surface* cursorSurface_ = nullptr;

    Toplevel main_;
    bool open_ = false;
    bool drawingDefault_ = false;   // the frame handed out is the default seam's
    graphics::SizeI clientSize_;
    std::deque<toolkit::Event> events_;

    // Where the pointer is, and on which of our surfaces; the move not yet delivered.
    wl_surface* pointerFocus_ = nullptr;
    wl_surface* keyboardFocus_ = nullptr;
    graphics::PointI pointer_at_;
    std::optional<graphics::PointI> pendingMove_;
    toolkit::ShiftBits buttons_ = 0;

    // The error box while it is up: input to the main window goes nowhere meanwhile.
    struct Box {
        Toplevel window;
        const toolkit::MessageBoxView* view = nullptr;
        bool pressed = false;
        bool done = false;
    };
    Box* box_ = nullptr;
    void paintBox();
};

// ---- listeners: C callbacks into the backend ----

const wl_registry_listener WaylandBackend::kRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        static_cast<WaylandBackend*>(data)->bindGlobal(registry, name, interface, version);
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

const wl_seat_listener WaylandBackend::kSeatListener = {
    [](void* data, wl_seat*, std::uint32_t capabilities) {
        static_cast<WaylandBackend*>(data)->seatCapabilities(capabilities);
    },
    [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener WaylandBackend::kPointerListener = {
    [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        static_cast<WaylandBackend*>(data)->pointerEnter(serial, surface, x, y);
    },
    [](void* data, wl_pointer*, std::uint32_t, wl_surface*) { static_cast<WaylandBackend*>(data)->pointerLeave(); },
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        static_cast<WaylandBackend*>(data)->pointerMotion(x, y);
    },
    [](void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
        static_cast<WaylandBackend*>(data)->pointerButton(button, state);
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    // One pointer frame ends: its moves become one.
    [](void* data, wl_pointer*) { static_cast<WaylandBackend*>(data)->flushMove(); },
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener WaylandBackend::kKeyboardListener = {
    // The box answers to Enter, Escape and Space, which no layout moves: evdev codes suffice.
    [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
        static_cast<WaylandBackend*>(data)->keyboardFocus_ = surface;
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        static_cast<WaylandBackend*>(data)->keyboardFocus_ = nullptr;
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
        static_cast<WaylandBackend*>(data)->keyboardKey(key, state);
    },
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_callback_listener WaylandBackend::kFrameListener = {
    [](void* data, wl_callback* callback, std::uint32_t) {
        auto* window = static_cast<Toplevel*>(data);
        wl_callback_destroy(callback);
        window->frameCallback = nullptr;
        window->owner->frameDone(*window);
    },
};

libdecor_interface WaylandBackend::kDecorListener = {
    [](libdecor*, libdecor_error, const char* message) {
        g_decorationError = message != nullptr ? message : "unknown error";
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

libdecor_frame_interface WaylandBackend::kFrameInterface = {
    [](libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
        auto* window = static_cast<Toplevel*>(data);
        window->owner->configure(*window, frame, configuration);
    },
    [](libdecor_frame*, void* data) { static_cast<Toplevel*>(data)->closeRequested = true; },
    [](libdecor_frame*, void* data) {
        auto* window = static_cast<Toplevel*>(data);
        wl_surface_commit(window->surface);
    },
    [](libdecor_frame*, const char*, void*) {},
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// ---- connection ----

WaylandBackend::WaylandBackend(wl_display* display, std::string program, std::string name)
    : display_(display), program_(std::move(program)), name_(std::move(name)) {
    try {
        decorationFonts_ = std::jthread([] { (void)FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: pango reads it when it first draws, as without this.
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The globals; the seat's capabilities come with the next events read, long before a
    // surface of ours can have the pointer.
    roundtrip();
    if (lost_ || compositor_ == nullptr || shm_ == nullptr) {
        const std::string what = lost_ ? "lost the connection to" : "found no wl_compositor and wl_shm on";
        teardown();
        throw std::runtime_error(program_ + ": " + what + " the Wayland compositor \"" + name_ + "\"");
    }
    decor_ = libdecor_new(display_, &kDecorListener);
    if (decor_ == nullptr) {
        teardown();
        throw std::runtime_error(program_ + ": the decoration library did not start on \"" + name_ + "\"");
    }
    // Before any surface of ours can have the pointer: a client that stops reading while the
    // compositor floods it with moves is cut off once the compositor's buffer for it fills.
    loadCursor();
}

void WaylandBackend::bindGlobal(wl_registry* registry, std::uint32_t name, const char* interface,
                                std::uint32_t version) {
    const std::string_view which = interface;
    if (which == wl_compositor_interface.name && compositor_ == nullptr && version >= 4) {
        compositor_ = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (which == wl_shm_interface.name && shm_ == nullptr) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (which == wl_seat_interface.name && seat_ == nullptr) {
        // Version 5 brings the pointer's frame event, by which moves are merged.
        seatVersion_ = std::min<std::uint32_t>(version, 5);
        seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, seatVersion_));
        wl_seat_add_listener(seat_, &kSeatListener, this);
    }
}

void WaylandBackend::seatCapabilities(std::uint32_t capabilities) {
    const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (pointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &kPointerListener, this);
    } else if (!pointer && pointer_ != nullptr) {
        wl_pointer_destroy(pointer_);
        pointer_ = nullptr;
        pointerFocus_ = nullptr;
    }
    if (keyboard && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
    } else if (!keyboard && keyboard_ != nullptr) {
        wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
        keyboardFocus_ = nullptr;
    }
}

void WaylandBackend::loadCursor() {
    if (lost_) return;
    int size = kDefaultCursorSize;
    if (const char* env = std::getenv("XCURSOR_SIZE"); env != nullptr && std::atoi(env) > 0) size = std::atoi(env);
    const char* theme = std::getenv("XCURSOR_THEME");
    wl_buffer* buffer = nullptr;
    graphics::SizeI extent;
    // The arrow alone, from its file, in a tenth of a millisecond: a whole theme read into a
    // pool (libwayland-cursor's way) took 17 ms and half a megabyte.
    if (const auto arrow = wayland::loadArrowCursor(theme, size)) {
        extent = {arrow->width, arrow->height};
        cursorBuffer_ = BufferRing::make(shm_, extent, WL_SHM_FORMAT_ARGB8888);
        if (cursorBuffer_ == nullptr) return;
        std::copy(arrow->pixels.begin(), arrow->pixels.end(), cursorBuffer_->pixels);
        buffer = cursorBuffer_->buffer;
        cursorHotspot_ = {arrow->hotX, arrow->hotY};
    } else {
        // Without a theme installed, libwayland-cursor falls back to its own built-in arrow.
        cursorTheme_ = wl_cursor_theme_load(theme, size, shm_);
        if (cursorTheme_ == nullptr) return;
        wl_cursor* cursor = wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr");
        if (cursor == nullptr) cursor = wl_cursor_theme_get_cursor(cursorTheme_, "default");
        if (cursor == nullptr || cursor->image_count == 0) return;
        const wl_cursor_image* image = cursor->images[0];
        buffer = wl_cursor_image_get_buffer(cursor->images[0]);
        extent = {static_cast<int>(image->width), static_cast<int>(image->height)};
        cursorHotspot_ = {static_cast<int>(image->hotspot_x), static_cast<int>(image->hotspot_y)};
    }
    if (buffer == nullptr) return;
    cursorSurface_ = wl_compositor_create_surface(compositor_);
    wl_surface_attach(cursorSurface_, buffer, 0, 0);
    wl_surface_damage_buffer(cursorSurface_, 0, 0, extent.width, extent.height);
    wl_surface_commit(cursorSurface_);
}

WaylandBackend::~WaylandBackend() { teardown(); }

void WaylandBackend::teardown() {
    if (box_ != nullptr) destroy(box_->window);
    destroy(main_);
    open_ = false;
    // Every destroy below is a local one once the connection has failed: libwayland sends
    // nothing on a display in error.
    if (cursorSurface_ != nullptr) wl_surface_destroy(cursorSurface_);
    if (cursorBuffer_ != nullptr) BufferRing::destroy(*cursorBuffer_);
    cursorBuffer_.reset();
    if (cursorTheme_ != nullptr) wl_cursor_theme_destroy(cursorTheme_);
    if (decor_ != nullptr) libdecor_unref(decor_);
    if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
    if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    cursorSurface_ = nullptr;
    cursorTheme_ = nullptr;
    decor_ = nullptr;
    pointer_ = nullptr;
    keyboard_ = nullptr;
    seat_ = nullptr;
    shm_ = nullptr;
    compositor_ = nullptr;
    registry_ = nullptr;
    if (display_ != nullptr) wl_display_disconnect(display_);
    display_ = nullptr;
}

void WaylandBackend::lose() {
    if (lost_) return;
    lost_ = true;
    if (g_decorationError) {
        failure_ = program_ + ": the window decorations failed on \"" + name_ + "\": " + *g_decorationError;
        return;
    }
    const int error = wl_display_get_error(display_);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        failure_ = program_ + ": the Wayland compositor \"" + name_ + "\" refused a request (" +
                   (interface != nullptr ? interface->name : "unknown") + " error " + std::to_string(code) + ")";
    } else {
        failure_ = program_ + ": lost the connection to the Wayland compositor \"" + name_ + "\"";
    }
}

void WaylandBackend::roundtrip() {
    if (!lost_ && wl_display_roundtrip(display_) < 0) lose();
}

bool WaylandBackend::dispatch(int timeoutMs) {
    if (lost_) return false;
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            lose();
            return false;
        }
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        lose();
        return false;
    }
    short revents = 0;
    const int ready = toolkit::waitWithSource(wl_display_get_fd(display_), waitSource_, timeoutMs, revents);
    if (ready < 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        wl_display_cancel_read(display_);
        if (ready < 0) {
            lose();
            return false;
        }
        return true;
    }
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0 || g_decorationError) {
        lose();
        return false;
    }
    return true;
}

// ---- windows ----

void WaylandBackend::decorate(Toplevel& window, const std::string& title, Toplevel* parent) {
    window.owner = this;
    window.surface = wl_compositor_create_surface(compositor_);
    // Scaled is False: one buffer pixel a surface pixel; the compositor scales for dense outputs.
    wl_surface_set_buffer_scale(window.surface, 1);
    window.ring = std::make_unique<BufferRing>(shm_);
    window.frame = libdecor_decorate(decor_, window.surface, &kFrameInterface, &window);
    libdecor_frame_set_title(window.frame, title.c_str());
    libdecor_frame_set_app_id(window.frame, kAppId);
    if (parent != nullptr && parent->frame != nullptr) libdecor_frame_set_parent(window.frame, parent->frame);
}

void WaylandBackend::destroy(Toplevel& window) {
    if (window.frameCallback != nullptr) wl_callback_destroy(window.frameCallback);
    if (window.frame != nullptr) libdecor_frame_unref(window.frame);
    window.ring.reset();
    if (window.surface != nullptr) wl_surface_destroy(window.surface);
    if (pointerFocus_ == window.surface) pointerFocus_ = nullptr;
    if (keyboardFocus_ == window.surface) keyboardFocus_ = nullptr;
    window = Toplevel{};
}

void WaylandBackend::openWindow(const toolkit::WindowOptions& options) {
    if (open_ || lost_) return;
    clientSize_ = {std::clamp(options.clientSize.width, 1, graphics::Surface::kMaxDimension),
                   std::clamp(options.clientSize.height, 1, graphics::Surface::kMaxDimension)};
    main_.size = clientSize_;
    decorate(main_, options.title, nullptr);
    // The decoration library ties maximising to resizing and has no way to drop it alone.
    if (!options.minimizeButton) libdecor_frame_unset_capabilities(main_.frame, LIBDECOR_ACTION_MINIMIZE);
    if (!options.maximizeButton) libdecor_frame_unset_capabilities(main_.frame, LIBDECOR_ACTION_FULLSCREEN);
    if (!options.resizable) {
        libdecor_frame_unset_capabilities(main_.frame, LIBDECOR_ACTION_RESIZE);
        libdecor_frame_set_min_content_size(main_.frame, clientSize_.width, clientSize_.height);
        libdecor_frame_set_max_content_size(main_.frame, clientSize_.width, clientSize_.height);
    }
    libdecor_frame_map(main_.frame);
    open_ = true;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lose();
}

void WaylandBackend::configure(Toplevel& window, libdecor_frame* frame, libdecor_configuration* configuration) {
    graphics::SizeI size = window.size;
    int width = 0, height = 0;
    // A configure without a size (0 x 0) leaves it to us: the size we have.
    if (libdecor_configuration_get_content_size(configuration, frame, &width, &height) && width > 0 && height > 0) {
        size = {std::min(width, graphics::Surface::kMaxDimension), std::min(height, graphics::Surface::kMaxDimension)};
    }
    libdecor_state* state = libdecor_state_new(size.width, size.height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    const bool first = !window.configured;
    window.configured = true;
    window.size = size;
    window.ackToCommit = true;
    if (&window == &main_) {
        if (size != clientSize_) {
            clientSize_ = size;
            push(toolkit::ResizeEvent{size});
        }
        if (first) push(toolkit::ExposeEvent{{0, 0, size.width, size.height}});
    }
    commit(window);
}

graphics::Surface* WaylandBackend::begin(Toplevel& window, graphics::SizeI size) {
    if (lost_ || window.surface == nullptr || size.isEmpty()) return nullptr;
    if (window.drawing != nullptr && window.ring->size() == size) return &window.drawn;
    if (window.ring->size() != size) {
        if (!window.ring->remake(size)) throw std::bad_alloc();
        window.drawing = nullptr;
        window.pending = nullptr;
        window.pendingDamage = {0, 0, size.width, size.height};
    }
    BufferRing::Buffer* buffer = std::exchange(window.pending, nullptr);
    window.drawingPending = buffer != nullptr;
    if (buffer == nullptr) buffer = window.ring->take();
    // All held: the compositor lets one go once it shows the newest.
    while (buffer == nullptr && dispatch(-1)) buffer = window.ring->take();
    if (buffer == nullptr) return nullptr;
    window.drawing = buffer;
    window.drawn.view(buffer->pixels, size.width, size.height);
    return &window.drawn;
}

void WaylandBackend::finish(Toplevel& window, graphics::RectI changed) {
    BufferRing::Buffer* buffer = std::exchange(window.drawing, nullptr);
    if (buffer == nullptr) return;
    changed = changed.intersected(window.drawn.bounds());
    if (changed.isEmpty() && !window.drawingPending) {
        buffer->busy = false;   // as current as the newest: nothing was drawn
        return;
    }
    window.ring->finished(*buffer, changed);
    window.pending = buffer;
    window.pendingDamage = window.pendingDamage.united(changed);
    commit(window);
}

void WaylandBackend::commit(Toplevel& window) {
    if (lost_ || window.surface == nullptr || !window.configured || window.frameCallback != nullptr) return;
    if (window.pending != nullptr) {
        wl_surface_attach(window.surface, window.pending->buffer, 0, 0);
        const graphics::RectI d = window.pendingDamage;
        wl_surface_damage_buffer(window.surface, d.x, d.y, d.width, d.height);
        window.frameCallback = wl_surface_frame(window.surface);
        wl_callback_add_listener(window.frameCallback, &kFrameListener, &window);
        window.pending = nullptr;
        window.pendingDamage = {};
        window.hasContent = true;
    } else if (!window.ackToCommit || !window.hasContent) {
        return;   // nothing new; a first configure waits for the first picture
    }
    window.ackToCommit = false;
    wl_surface_commit(window.surface);
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lose();
}

void WaylandBackend::frameDone(Toplevel& window) { commit(window); }

graphics::Surface& WaylandBackend::beginFrame(graphics::SizeI size) {
    graphics::Surface* surface = open_ ? begin(main_, size) : nullptr;
    drawingDefault_ = surface == nullptr;
    if (drawingDefault_) return toolkit::Backend::beginFrame(size);
    releaseDefaultFrame();
    return *surface;
}

void WaylandBackend::endFrame(graphics::RectI changed) {
    // The default frame is handed out only where nothing can be shown.
    if (!drawingDefault_) finish(main_, changed);
}

void WaylandBackend::present(const graphics::Surface& frame, graphics::RectI changed) {
    if (!open_ || lost_ || frame.isEmpty()) return;
    const bool whole = main_.ring->size() != frame.size();
    graphics::Surface& target = beginFrame(frame.size());
    if (&target != &frame) graphics::copyRect(frame, target, whole ? frame.bounds() : changed);
    endFrame(whole ? frame.bounds() : changed);
}

void WaylandBackend::closeWindow() {
    if (!open_) return;
    destroy(main_);
    open_ = false;
    events_.clear();
    if (!lost_ && wl_display_flush(display_) < 0 && errno != EAGAIN) lose();
}

// ---- events ----

void WaylandBackend::push(toolkit::Event event) {
    // Of a run of queued moves only the newest matters; a button or anything else ends the run.
    if (std::holds_alternative<toolkit::PointerMoveEvent>(event) && !events_.empty() &&
        std::holds_alternative<toolkit::PointerMoveEvent>(events_.back())) {
        events_.back() = event;
        return;
    }
    events_.push_back(event);
}

void WaylandBackend::flushMove() {
    if (!pendingMove_) return;
    const graphics::PointI at = *pendingMove_;
    pendingMove_.reset();
    if (box_ == nullptr && pointerFocus_ == main_.surface && main_.surface != nullptr) {
        push(toolkit::PointerMoveEvent{at, buttons_});
    }
}

void WaylandBackend::pointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    const bool ours = surface != nullptr && (surface == main_.surface || (box_ != nullptr && surface == box_->window.surface));
    pointerFocus_ = ours ? surface : nullptr;
    if (!ours) return;
    if (cursorSurface_ != nullptr) wl_pointer_set_cursor(pointer_, serial, cursorSurface_, cursorHotspot_.x, cursorHotspot_.y);
    // Entering tells where the pointer is, and no motion need follow.
    pointerMotion(x, y);
    if (seatVersion_ < WL_POINTER_FRAME_SINCE_VERSION) flushMove();
}

void WaylandBackend::pointerLeave() {
    flushMove();
    const bool wasMain = pointerFocus_ != nullptr && pointerFocus_ == main_.surface;
    pointerFocus_ = nullptr;
    if (wasMain && box_ == nullptr) push(toolkit::PointerLeaveEvent{});
}

void WaylandBackend::pointerMotion(wl_fixed_t x, wl_fixed_t y) {
    if (pointerFocus_ == nullptr) return;
    pointer_at_ = pointOf(x, y);
    if (box_ != nullptr && pointerFocus_ == box_->window.surface) return;
    pendingMove_ = pointer_at_;
    if (seatVersion_ < WL_POINTER_FRAME_SINCE_VERSION) flushMove();
}

void WaylandBackend::pointerButton(std::uint32_t button, std::uint32_t state) {
    if (pointerFocus_ == nullptr) return;
    flushMove();   // moves are never merged across a button
    toolkit::MouseButton which = toolkit::MouseButton::Left;
    toolkit::ShiftBits bit = toolkit::ssLeft;
    switch (button) {
    case BTN_LEFT: break;
    case BTN_MIDDLE: which = toolkit::MouseButton::Middle; bit = toolkit::ssMiddle; break;
    case BTN_RIGHT: which = toolkit::MouseButton::Right; bit = toolkit::ssRight; break;
    default: return;   // extra buttons
    }
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    buttons_ = pressed ? (buttons_ | bit) : (buttons_ & ~bit);
    if (box_ != nullptr) {
        if (pointerFocus_ != box_->window.surface || which != toolkit::MouseButton::Left) return;
        const bool over = box_->view->button().contains(pointer_at_);
        if (pressed && over) {
            box_->pressed = true;
            paintBox();
        } else if (!pressed && box_->pressed) {
            box_->pressed = false;
            if (over) box_->done = true;
            else paintBox();
        }
        return;
    }
    if (pointerFocus_ != main_.surface) return;
    push(toolkit::ButtonEvent{pointer_at_, which, pressed});
}

void WaylandBackend::keyboardKey(std::uint32_t key, std::uint32_t state) {
    if (box_ == nullptr || state != WL_KEYBOARD_KEY_STATE_PRESSED || keyboardFocus_ != box_->window.surface) return;
    if (key == KEY_ENTER || key == KEY_KPENTER || key == KEY_ESC || key == KEY_SPACE) box_->done = true;
}

std::optional<toolkit::Event> WaylandBackend::waitEvent() {
    for (;;) {
        if (lost_ || !open_) return std::nullopt;
        if (main_.closeRequested) {
            main_.closeRequested = false;
            push(toolkit::CloseEvent{});
        }
        if (!events_.empty()) {
            toolkit::Event event = events_.front();
            events_.pop_front();
            return event;
        }
        if (!dispatch(-1)) return std::nullopt;
    }
}

// ---- the error box ----

void WaylandBackend::paintBox() {
    graphics::Surface* surface = nullptr;
    try {
        surface = begin(box_->window, box_->view->size());
    } catch (const std::bad_alloc&) {
        box_->done = true;   // a box that cannot be shown cannot be dismissed either
        return;
    }
    if (surface == nullptr) return;
    box_->view->paint(*surface, box_->pressed);
    finish(box_->window, surface->bounds());
}

void WaylandBackend::showError(const std::string& title, const std::string& message) {
    if (lost_ || box_ != nullptr) return;
    const toolkit::MessageBoxView view(message);
    Box box;
    box.view = &view;
    box.window.size = view.size();
    flushMove();
    box_ = &box;
    decorate(box.window, title, open_ ? &main_ : nullptr);
    libdecor_frame_unset_capabilities(box.window.frame, static_cast<libdecor_capabilities>(
        LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_MINIMIZE | LIBDECOR_ACTION_FULLSCREEN));
    libdecor_frame_set_min_content_size(box.window.frame, view.size().width, view.size().height);
    libdecor_frame_set_max_content_size(box.window.frame, view.size().width, view.size().height);
    libdecor_frame_map(box.window.frame);
    paintBox();
    // The main window's other events (resizes, a close) wait in the queue meanwhile.
    while (!box.done && !box.window.closeRequested && dispatch(-1)) {
    }
    destroy(box.window);
    box_ = nullptr;
    roundtrip();   // gone from the screen before the caller goes on
}

} // namespace backends

namespace backends {

std::unique_ptr<toolkit::Backend> makeWaylandBackend(const WaylandOptions& options) {
    const std::string program = options.program.empty() ? "region-demo" : options.program;
    const char* env = std::getenv("WAYLAND_DISPLAY");
    const std::string name = env != nullptr && *env != '\0' ? env : "wayland-0";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (name.front() != '/' && (runtime == nullptr || *runtime == '\0')) {
        throw std::runtime_error(program + ": cannot reach the Wayland compositor \"" + name +
                                 "\": XDG_RUNTIME_DIR, where its socket lives, is not set");
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        throw std::runtime_error(program + ": cannot reach the Wayland compositor \"" + name +
                                 "\" (WAYLAND_DISPLAY); is it running?");
    }
    return std::make_unique<WaylandBackend>(display, program, name);
}

} // namespace backends
