#include "backends/wayland/WaylandBackendImpl.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cmath>

// The scale each window is drawn at. Integer scales come from the outputs
// (wl_output.scale, version 2 on) and the outputs its content surface is on; where the
// compositor offers wp_fractional_scale_v1 and wp_viewporter, the surface's preferred scale
// decides, its buffers are drawn at it and the viewport maps them onto the logical size. With
// none of these the window is drawn at 1, one buffer pixel a surface pixel. A window too large
// for a buffer at that scale is drawn at the largest lower one at which it fits, the
// compositor scaling it up (fittingScale).
namespace backends {

const wl_output_listener WaylandBackend::kOutputListener = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
    [](void* data, wl_output* output) { static_cast<WaylandBackend*>(data)->outputDone(output); },
    [](void* data, wl_output* output, std::int32_t factor) {
        auto* self = static_cast<WaylandBackend*>(data);
        // Held to 1..8 as it comes, as a fractional scale is: no product of it overflows.
        for (Output& o : self->outputs_)
            if (o.output == output) o.scale = graphics::DeviceScale::integer(factor).per120 / 120;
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
    outputs_.push_back({output, name, 1, 0});
}

void WaylandBackend::removeGlobal(std::uint32_t name) {
    const auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.name == name; });
    if (it == outputs_.end()) return;
    if (wl_output_get_version(it->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(it->output);
    else wl_output_destroy(it->output);
    outputs_.erase(it);
    for (Toplevel* window : toplevels()) {
        window->scales.outputGone(name);
        scaleChanged(*window);
    }
}

void WaylandBackend::outputDone(wl_output* output) {
    for (Output& o : outputs_) {
        if (o.output != output) continue;
        o.applied = o.scale;
        for (Toplevel* window : toplevels()) window->scales.outputScale(o.name, o.scale);
    }
    for (Toplevel* window : toplevels()) scaleChanged(*window);
}

std::vector<WaylandBackend::Toplevel*> WaylandBackend::toplevels() {
    std::vector<Toplevel*> up;
    if (main_.surface != nullptr) up.push_back(&main_);
    if (box_ != nullptr && box_->window.surface != nullptr) up.push_back(&box_->window);
    return up;
}

void WaylandBackend::surfaceOnOutput(wl_surface* surface, wl_output* output, bool entered) {
    for (Toplevel* window : toplevels()) {
        if (window->surface != surface) continue;
        for (const Output& o : outputs_) {
            if (o.output != output) continue;
            if (entered) window->scales.enter(o.name);
            else window->scales.leave(o.name);
        }
        scaleChanged(*window);
    }
}

void WaylandBackend::followScale(Toplevel& window, std::optional<graphics::DeviceScale> assumed) {
    for (const Output& o : outputs_)
        if (o.applied > 0) window.scales.outputScale(o.name, o.applied);
    if (assumed) window.scales.assume(*assumed);
    window.scale = drawingScale(window, window.size).value_or(graphics::DeviceScale{});
    if (&window == &main_) arrowScaleChanged();
    wl_surface_add_listener(window.surface, &kSurfaceListener, this);
    if (viewporter_ == nullptr || fractionalScales_ == nullptr) return;
    static const wp_fractional_scale_v1_listener preferred = {
        [](void* data, wp_fractional_scale_v1*, std::uint32_t per120) {
            auto* toplevel = static_cast<Toplevel*>(data);
            // From 1/4 to 8: 1/120 would draw the window on a few pixels.
            toplevel->scales.preferred(graphics::DeviceScale::bounded(per120).per120);
            toplevel->owner->scaleChanged(*toplevel);
        },
    };
    window.viewport = wp_viewporter_get_viewport(viewporter_, window.surface);
    window.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScales_, window.surface);
    wp_fractional_scale_v1_add_listener(window.fractional, &preferred, &window);
}

void WaylandBackend::unfollowScale(Toplevel& window) {
    if (window.fractional != nullptr) wp_fractional_scale_v1_destroy(window.fractional);
    if (window.viewport != nullptr) wp_viewport_destroy(window.viewport);
    window.fractional = nullptr;
    window.viewport = nullptr;
}

std::optional<graphics::DeviceScale> WaylandBackend::drawingScale(const Toplevel& window, graphics::SizeI size) {
    return graphics::fittingScale(window.scales.scale(), size, window.viewport != nullptr);
}

void WaylandBackend::arrowScaleChanged() {
    // The arrow at the next whole scale at or above the main window's, its buffer scale set.
    const int cursorScale = (main_.scales.scale().per120 + 119) / 120;
    if (cursorScale == cursorScale_ || compositor_ == nullptr || lost_) return;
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

void WaylandBackend::scaleChanged(Toplevel& window) {
    if (&window == &main_) arrowScaleChanged();
    // A size no frame can have keeps the scale it has: it is refused as it is.
    const std::optional<graphics::DeviceScale> now = drawingScale(window, window.size);
    if (!now || *now == window.scale) return;
    window.scale = *now;
    // Drawn again at the new scale, as the frame clock allows; the frame shown stays until the
    // new one is attached. Before the first configure nothing is shown, and its own expose
    // draws at the scale then.
    if ((&window == &main_ && open_ && main_.configured) || (box_ != nullptr && &window == &box_->window)) redraw(window);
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
