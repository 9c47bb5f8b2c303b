#include "backends/wayland/WaylandBackendImpl.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cmath>

// The scale the main window is drawn at. Integer scales come from the outputs
// (wl_output.scale, version 2 on) and the outputs the content surface is on; where the
// compositor offers wp_fractional_scale_v1 and wp_viewporter, the surface's preferred scale
// decides, its buffers are drawn at it and the viewport maps them onto the logical size. With
// none of these the window is drawn at 1, one buffer pixel a surface pixel.
namespace backends {

const wl_output_listener WaylandBackend::kOutputListener = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](void* data, wl_output* output) { static_cast<WaylandBackend*>(data)->outputDone(output); },
    [](void* data, wl_output* output, std::int32_t factor) {
        auto* self = static_cast<WaylandBackend*>(data);
        for (Output& o : self->outputs_)
            if (o.output == output) o.scale = factor;
    },
    [](void*, wl_output*, const char*) {},
    [](void*, wl_output*, const char*) {},
};

const wl_surface_listener WaylandBackend::kSurfaceListener = {
    [](void* data, wl_surface* surface, wl_output* output) {
        static_cast<WaylandBackend*>(data)->surfaceOnOutput(surface, output, true);
    },
    [](void* data, wl_surface* surface, wl_output* output) {
        static_cast<WaylandBackend*>(data)->surfaceOnOutput(surface, output, false);
    },
};

void WaylandBackend::bindOutput(wl_registry* registry, std::uint32_t name, std::uint32_t version) {
    // Version 2 brings the scale and the done event that applies it.
    if (version < 2) return;
    const auto bound = std::min<std::uint32_t>(version, 3);
    auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, bound));
    wl_output_add_listener(output, &kOutputListener, this);
    outputs_.push_back({output, name, 1});
}

void WaylandBackend::removeGlobal(std::uint32_t name) {
    const auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.name == name; });
    if (it == outputs_.end()) return;
    if (wl_output_get_version(it->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(it->output);
    else wl_output_destroy(it->output);
    outputs_.erase(it);
    scales_.outputGone(name);
    scaleChanged();
}

void WaylandBackend::outputDone(wl_output* output) {
    for (const Output& o : outputs_)
        if (o.output == output) scales_.outputScale(o.name, o.scale);
    scaleChanged();
}

void WaylandBackend::surfaceOnOutput(wl_surface* surface, wl_output* output, bool entered) {
    if (surface != main_.surface) return;
    for (const Output& o : outputs_) {
        if (o.output != output) continue;
        if (entered) scales_.enter(o.name);
        else scales_.leave(o.name);
    }
    scaleChanged();
}

void WaylandBackend::followScale(Toplevel& window) {
    wl_surface_add_listener(window.surface, &kSurfaceListener, this);
    if (viewporter_ == nullptr || fractionalScales_ == nullptr) return;
    static const wp_fractional_scale_v1_listener preferred = {
        [](void* data, wp_fractional_scale_v1*, std::uint32_t per120) {
            auto* self = static_cast<WaylandBackend*>(data);
            self->scales_.preferred(static_cast<int>(std::min<std::uint32_t>(per120, 120 * 8)));
            self->scaleChanged();
        },
    };
    window.viewport = wp_viewporter_get_viewport(viewporter_, window.surface);
    window.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScales_, window.surface);
    wp_fractional_scale_v1_add_listener(window.fractional, &preferred, this);
}

void WaylandBackend::unfollowScale(Toplevel& window) {
    if (window.fractional != nullptr) wp_fractional_scale_v1_destroy(window.fractional);
    if (window.viewport != nullptr) wp_viewport_destroy(window.viewport);
    window.fractional = nullptr;
    window.viewport = nullptr;
}

void WaylandBackend::scaleChanged() {
    const graphics::DeviceScale now = scales_.scale();
    // The arrow at the next whole scale at or above the window's, its buffer scale set.
    const int cursorScale = (now.per120 + 119) / 120;
    if (cursorScale != cursorScale_ && compositor_ != nullptr && !lost_) {
        cursorScale_ = cursorScale;
        if (cursorSurface_ != nullptr) wl_surface_destroy(cursorSurface_);
        cursorSurface_ = nullptr;
        cursorBuffer_.reset();
        if (cursorTheme_ != nullptr) wl_cursor_theme_destroy(cursorTheme_);
        cursorTheme_ = nullptr;
        loadCursor();
        if (cursorSurface_ != nullptr && pointerFocus_ != nullptr && pointer_ != nullptr)
            wl_pointer_set_cursor(pointer_, pointerSerial_, cursorSurface_, cursorHotspot_.x, cursorHotspot_.y);
    }
    if (now == scale_) return;
    scale_ = now;
    // Drawn again at once at the new scale; the frame shown stays until the new one is attached.
    if (open_) push(toolkit::ExposeEvent{{0, 0, clientSize_.width, clientSize_.height}});
}

void WaylandBackend::placeBuffer(Toplevel& window, graphics::DeviceScale scale) {
    if (window.viewport != nullptr) {
        // A fractional scale: the buffer's pixels onto the logical size, whatever the scale.
        if (scale == graphics::DeviceScale{}) wp_viewport_set_destination(window.viewport, -1, -1);
        else wp_viewport_set_destination(window.viewport, window.size.width, window.size.height);
    } else if (scale != window.shownScale) {
        wl_surface_set_buffer_scale(window.surface, scale.per120 / 120);
    }
    window.shownScale = scale;
}

} // namespace backends
