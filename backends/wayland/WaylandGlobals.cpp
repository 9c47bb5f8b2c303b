#include "backends/wayland/WaylandBackendImpl.h"

#include "backends/wayland/CursorImage.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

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

void WaylandBackend::loadCursor() {
    if (lost_) return;
    int size = cursorSizeFromEnvironment(std::getenv("XCURSOR_SIZE"));
    // The theme's image for that many times the size, shown at the buffer scale: as large
    // on screen as at 1, and sharp.
    size *= cursorScale_;
    const char* theme = std::getenv("XCURSOR_THEME");
    wl_buffer* buffer = nullptr;
    graphics::SizeI extent;
    // The arrow alone, from its file, in a tenth of a millisecond: a whole theme read into a
    // pool (libwayland-cursor's way) took 17 ms and half a megabyte.
    if (const auto arrow = wayland::loadArrowCursor(theme, size)) {
        extent = {arrow->width, arrow->height};
        cursorBuffer_ = wayland::ShmBuffer::make(shm_, extent, WL_SHM_FORMAT_ARGB8888);
        if (cursorBuffer_ == nullptr) return;
        std::copy(arrow->pixels.begin(), arrow->pixels.end(), cursorBuffer_->pixels());
        buffer = cursorBuffer_->buffer();
        cursorHotspot_ = {arrow->hotX / cursorScale_, arrow->hotY / cursorScale_};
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
        cursorHotspot_ = {static_cast<int>(image->hotspot_x) / cursorScale_, static_cast<int>(image->hotspot_y) / cursorScale_};
    }
    if (buffer == nullptr) return;
    cursorSurface_ = wl_compositor_create_surface(compositor_);
    // A buffer not a whole number of times the scale would be a protocol error.
    if (extent.width % cursorScale_ == 0 && extent.height % cursorScale_ == 0)
        wl_surface_set_buffer_scale(cursorSurface_, cursorScale_);
    wl_surface_attach(cursorSurface_, buffer, 0, 0);
    wl_surface_damage_buffer(cursorSurface_, 0, 0, extent.width, extent.height);
    wl_surface_commit(cursorSurface_);
}

} // namespace backends
