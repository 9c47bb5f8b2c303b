#include "backends/wayland/WaylandBackendImpl.h"

#include "backends/wayland/CursorImage.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace backends {

namespace {

constexpr int kDefaultCursorSize = 24;
constexpr long kMaxCursorSize = 256;   // logical; times the scale, 2,048 device pixels at most

// XCURSOR_SIZE, held to 1..kMaxCursorSize; the default where it names no size.
int cursorSizeFromEnvironment(const char* value) {
    if (value == nullptr || *value == '\0') return kDefaultCursorSize;
    char* end = nullptr;
    errno = 0;
    const long size = std::strtol(value, &end, 10);
    if (*end != '\0' || size <= 0) return kDefaultCursorSize;
    return static_cast<int>(errno == ERANGE ? kMaxCursorSize : std::min(size, kMaxCursorSize));
}

// Takes one of the seat's devices when the seat gains its capability, listened to by
// `listener`, and lets it go when the seat loses it, forgetting the surface it had in focus.
template <class Device, class Listener>
void followCapability(bool capable, wl_seat* seat, Device*& device, wl_surface*& focus, Device* (*get)(wl_seat*),
                      int (*listen)(Device*, const Listener*, void*), const Listener& listener, void* data,
                      void (*destroy)(Device*)) {
    if (capable && device == nullptr) {
        device = get(seat);
        listen(device, &listener, data);
    } else if (!capable && device != nullptr) {
        destroy(device);
        device = nullptr;
        focus = nullptr;
    }
}

// The names a theme may give each shape: the X cursor font's, which libwayland-cursor's
// built-in images bear too, then the CSS ones newer themes use, then those of other toolkits.
std::span<const std::string_view> cursorNames(toolkit::PointerShape shape) {
    using S = toolkit::PointerShape;
    static constexpr std::string_view kArrow[] = {"left_ptr", "default", "top_left_arrow", "left_arrow"};
    static constexpr std::string_view kTop[] = {"top_side", "n-resize", "ns-resize", "v_double_arrow", "size_ver"};
    static constexpr std::string_view kBottom[] = {"bottom_side", "s-resize", "ns-resize", "v_double_arrow", "size_ver"};
    static constexpr std::string_view kLeft[] = {"left_side", "w-resize", "ew-resize", "h_double_arrow", "size_hor"};
    static constexpr std::string_view kRight[] = {"right_side", "e-resize", "ew-resize", "h_double_arrow", "size_hor"};
    static constexpr std::string_view kTopLeft[] = {"top_left_corner", "nw-resize", "nwse-resize", "size_fdiag", "bd_double_arrow"};
    static constexpr std::string_view kTopRight[] = {"top_right_corner", "ne-resize", "nesw-resize", "size_bdiag", "fd_double_arrow"};
    static constexpr std::string_view kBottomLeft[] = {"bottom_left_corner", "sw-resize", "nesw-resize", "size_bdiag", "fd_double_arrow"};
    static constexpr std::string_view kBottomRight[] = {"bottom_right_corner", "se-resize", "nwse-resize", "size_fdiag", "bd_double_arrow"};
    switch (shape) {
    case S::Arrow: break;
    case S::ResizeTop: return kTop;
    case S::ResizeBottom: return kBottom;
    case S::ResizeLeft: return kLeft;
    case S::ResizeRight: return kRight;
    case S::ResizeTopLeft: return kTopLeft;
    case S::ResizeTopRight: return kTopRight;
    case S::ResizeBottomLeft: return kBottomLeft;
    case S::ResizeBottomRight: return kBottomRight;
    }
    return kArrow;
}

} // namespace

const wl_registry_listener WaylandBackend::kRegistryListener = {
    [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        static_cast<WaylandBackend*>(data)->bindGlobal(registry, name, interface, version);
    },
    [](void* data, wl_registry*, std::uint32_t name) { static_cast<WaylandBackend*>(data)->removeGlobal(name); },
};

const wl_seat_listener WaylandBackend::kSeatListener = {
    [](void* data, wl_seat*, std::uint32_t capabilities) {
        static_cast<WaylandBackend*>(data)->seatCapabilities(capabilities);
    },
    [](void*, wl_seat*, const char*) {},
};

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
    } else if (which == wl_output_interface.name) {
        bindOutput(registry, name, version);
    } else if (which == xdg_wm_base_interface.name && wmBase_ == nullptr) {
        wmBase_ = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, std::min<std::uint32_t>(version, 2)));
        xdg_wm_base_add_listener(wmBase_, &kWmBaseListener, this);
    } else if (which == zxdg_decoration_manager_v1_interface.name && decorations_ == nullptr) {
        decorations_ = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
        decorationsName_ = name;
    } else if (which == wp_viewporter_interface.name && viewporter_ == nullptr) {
        viewporter_ = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    } else if (which == wp_fractional_scale_manager_v1_interface.name && fractionalScales_ == nullptr) {
        fractionalScales_ = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    }
}

void WaylandBackend::seatCapabilities(std::uint32_t capabilities) {
    followCapability((capabilities & WL_SEAT_CAPABILITY_POINTER) != 0, seat_, pointer_, pointerFocus_,
                     wl_seat_get_pointer, wl_pointer_add_listener, kPointerListener, this, wl_pointer_destroy);
    // A keyboard that goes takes the focus with it (told by waitEvent).
    followCapability((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0, seat_, keyboard_, keyboardFocus_,
                     wl_seat_get_keyboard, wl_keyboard_add_listener, kKeyboardListener, this, wl_keyboard_destroy);
    followCapability((capabilities & WL_SEAT_CAPABILITY_TOUCH) != 0, seat_, touch_, touchFocus_, wl_seat_get_touch,
                     wl_touch_add_listener, kTouchListener, this, wl_touch_destroy);
    if (touchFocus_ == nullptr) touchCancel();
}

WaylandBackend::Cursor* WaylandBackend::cursorFor(toolkit::PointerShape shape) {
    Cursor& arrow = cursors_[0];
    if (!arrow.tried) makeCursor(arrow, toolkit::PointerShape::Arrow);
    Cursor& cursor = cursors_[static_cast<std::size_t>(shape)];
    if (!cursor.tried) makeCursor(cursor, shape);
    if (cursor.surface != nullptr) return &cursor;
    return arrow.surface != nullptr ? &arrow : nullptr;
}

void WaylandBackend::makeCursor(Cursor& cursor, toolkit::PointerShape shape) {
    cursor.tried = true;
    if (lost_ || compositor_ == nullptr) return;
    const std::span<const std::string_view> names = cursorNames(shape);
    // The theme's image for that many times the size, shown at the buffer scale: as large on
    // screen as at 1, and sharp.
    const int size = cursorSizeFromEnvironment(std::getenv("XCURSOR_SIZE")) * cursorScale_;
    const char* theme = std::getenv("XCURSOR_THEME");
    wl_buffer* buffer = nullptr;
    graphics::SizeI extent;
    int bufferScale = cursorScale_;
    // The one image from its file, read when first shown: a whole theme read into a pool
    // (libwayland-cursor's way) took 17 ms and half a megabyte.
    const std::vector<std::string> path =
        wayland::cursorSearchPath(std::getenv("XCURSOR_PATH"), std::getenv("HOME"), std::getenv("XDG_DATA_HOME"));
    if (const auto image = wayland::loadCursor(path, theme, names, size)) {
        // Made a whole number of times the scale, as a buffer scale requires, with clear
        // pixels beyond the image.
        extent = {(image->width + cursorScale_ - 1) / cursorScale_ * cursorScale_,
                  (image->height + cursorScale_ - 1) / cursorScale_ * cursorScale_};
        cursor.buffer = wayland::ShmBuffer::make(shm_, extent, WL_SHM_FORMAT_ARGB8888);
        if (cursor.buffer == nullptr) return;
        std::uint32_t* pixels = cursor.buffer->pixels();
        std::fill(pixels, pixels + static_cast<std::size_t>(extent.width) * static_cast<std::size_t>(extent.height), 0u);
        for (int y = 0; y < image->height; ++y)
            std::copy_n(image->pixels.begin() + static_cast<std::ptrdiff_t>(y) * image->width, image->width,
                        pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(extent.width));
        buffer = cursor.buffer->buffer();
        cursor.hotspot = {image->hotX / cursorScale_, image->hotY / cursorScale_};
    } else {
        // Where a theme has the arrow and not this shape, the arrow stands for it: loading
        // libwayland-cursor's theme would read that whole theme to find no more.
        if (shape != toolkit::PointerShape::Arrow && cursors_[0].buffer != nullptr) return;
        // Where no theme has it, libwayland-cursor's own built-in images.
        if (cursorTheme_ == nullptr) cursorTheme_ = wl_cursor_theme_load(theme, size, shm_);
        if (cursorTheme_ == nullptr) return;
        wl_cursor* found = nullptr;
        for (std::string_view name : names)
            if (found == nullptr) found = wl_cursor_theme_get_cursor(cursorTheme_, std::string(name).c_str());
        if (found == nullptr || found->image_count == 0) return;
        wl_cursor_image* builtIn = found->images[0];
        buffer = wl_cursor_image_get_buffer(builtIn);
        extent = {static_cast<int>(builtIn->width), static_cast<int>(builtIn->height)};
        // A buffer not a whole number of times the scale would be a protocol error: shown at 1.
        if (extent.width % cursorScale_ != 0 || extent.height % cursorScale_ != 0) bufferScale = 1;
        cursor.hotspot = {static_cast<int>(builtIn->hotspot_x) / bufferScale, static_cast<int>(builtIn->hotspot_y) / bufferScale};
    }
    if (buffer == nullptr) return;
    cursor.surface = wl_compositor_create_surface(compositor_);
    wl_surface_set_buffer_scale(cursor.surface, bufferScale);
    wl_surface_attach(cursor.surface, buffer, 0, 0);
    wl_surface_damage_buffer(cursor.surface, 0, 0, extent.width, extent.height);
    wl_surface_commit(cursor.surface);
}

void WaylandBackend::dropCursors() {
    for (Cursor& cursor : cursors_) {
        if (cursor.surface != nullptr) wl_surface_destroy(cursor.surface);
        cursor = {};
    }
    if (cursorTheme_ != nullptr) wl_cursor_theme_destroy(cursorTheme_);
    cursorTheme_ = nullptr;
}

void WaylandBackend::showCursor() {
    if (pointerFocus_ == nullptr || pointer_ == nullptr || lost_) return;
    // The error box has no edges to drag.
    const bool onMain = pointerFocus_ == main_.surface;
    if (const Cursor* cursor = cursorFor(onMain ? cursorShape_ : toolkit::PointerShape::Arrow))
        wl_pointer_set_cursor(pointer_, pointerSerial_, cursor->surface, cursor->hotspot.x, cursor->hotspot.y);
}

void WaylandBackend::setPointerShape(toolkit::PointerShape shape) {
    if (shape == cursorShape_) return;
    cursorShape_ = shape;
    if (pointerFocus_ != nullptr && pointerFocus_ == main_.surface) showCursor();
}

} // namespace backends
