#include "backends/wayland/WaylandBackendImpl.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <climits>
#include <cmath>

// The scale each window is drawn at. Each output owns its scale (wl_output.scale, version 2
// on), applied at its done event; a window keeps only which outputs its content surface is on
// and takes the largest of theirs. Where the compositor offers wp_fractional_scale_v1 and
// wp_viewporter, the surface's preferred scale decides, its buffers are drawn at it and the
// viewport maps them onto the logical size. With none of these the window is drawn at 1, one
// buffer pixel a surface pixel. A window too large for a buffer at that scale is drawn at the
// largest lower one at which it fits (graphics::fittingScale), below 1 where a viewport maps it.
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
            if (o.output == output) o.pending = graphics::DeviceScale::integer(factor).per120 / 120;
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
    Output record;
    record.name = name;
    record.output = output;
    outputs_.push_back(record);
}

void WaylandBackend::removeGlobal(std::uint32_t name) {
    if (decorations_ != nullptr && name == decorationsName_) {
        // Gone: nobody draws the frames the compositor drew, so we draw our own.
        for (Toplevel* window : toplevels()) dropDecoration(*window);
        zxdg_decoration_manager_v1_destroy(decorations_);
        decorations_ = nullptr;
        return;
    }
    const auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.name == name; });
    if (it == outputs_.end()) return;
    if (wl_output_get_version(it->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(it->output);
    else wl_output_destroy(it->output);
    outputs_.erase(it);
    for (Toplevel* window : toplevels()) {
        window->scales.leave(name);
        scaleChanged(*window);
    }
}

void WaylandBackend::outputDone(wl_output* output) {
    // The scale told takes effect only now, as the protocol has it.
    for (Output& o : outputs_)
        if (o.output == output) o.applied = o.pending;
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
    if (assumed) window.scales.assume(*assumed);
    wl_surface_add_listener(window.surface, &kSurfaceListener, this);
    // A viewport wherever the compositor offers one: a window too large for scale 1 is drawn
    // below it onto its logical size.
    if (viewporter_ != nullptr) window.viewport = wp_viewporter_get_viewport(viewporter_, window.surface);
    window.scale = placement(window, window.size).second;
    if (&window == &main_) arrowScaleChanged();
    if (viewporter_ == nullptr || fractionalScales_ == nullptr) return;
    static const wp_fractional_scale_v1_listener preferred = {
        [](void* data, wp_fractional_scale_v1*, std::uint32_t per120) {
            auto* toplevel = static_cast<Toplevel*>(data);
            // From 1/2 to 8: 1/120 would draw the window on a few pixels.
            toplevel->scales.preferred(graphics::DeviceScale::bounded(per120).per120);
            toplevel->owner->scaleChanged(*toplevel);
        },
    };
    window.fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScales_, window.surface);
    wp_fractional_scale_v1_add_listener(window.fractional, &preferred, &window);
}

void WaylandBackend::unfollowScale(Toplevel& window) {
    if (window.fractional != nullptr) wp_fractional_scale_v1_destroy(window.fractional);
    if (window.viewport != nullptr) wp_viewport_destroy(window.viewport);
    window.fractional = nullptr;
    window.viewport = nullptr;
}

graphics::DeviceScale WaylandBackend::wantedScale(const Toplevel& window) const { return window.scales.scale(outputs_); }

namespace {

// The lowest scale a window is drawn at, where a viewport can map a buffer onto its size.
graphics::DeviceScale lowestScale(bool viewport) {
    return viewport ? graphics::DeviceScale{graphics::DeviceScale::kMinPer120} : graphics::DeviceScale{};
}

} // namespace

std::optional<graphics::DeviceScale> WaylandBackend::drawingScale(const Toplevel& window, graphics::SizeI size) const {
    const bool viewport = window.viewport != nullptr;
    return graphics::fittingScale(wantedScale(window), size, viewport, lowestScale(viewport));
}

std::pair<graphics::SizeI, graphics::DeviceScale> WaylandBackend::placement(const Toplevel& window,
                                                                            graphics::SizeI asked) const {
    const graphics::DeviceScale lowest = lowestScale(window.viewport != nullptr);
    const int most = graphics::largestFittingSide(lowest);
    graphics::SizeI size{std::clamp(asked.width, 1, most), std::clamp(asked.height, 1, most)};
    return {size, drawingScale(window, size).value_or(lowest)};
}

void WaylandBackend::arrowScaleChanged() {
    // The images at the next whole scale at or above the main window's, their buffer scale
    // set: those shown again are made anew.
    const int cursorScale = (wantedScale(main_).per120 + 119) / 120;
    if (cursorScale == cursorScale_ || compositor_ == nullptr || lost_) return;
    cursorScale_ = cursorScale;
    dropCursors();
    showCursor();
}

void WaylandBackend::scaleChanged(Toplevel& window) {
    if (&window == &main_) arrowScaleChanged();
    // The size stays: it fits at the lowest scale, where it was placed.
    const graphics::DeviceScale now = placement(window, window.size).second;
    if (now == window.scale) return;
    window.scale = now;
    // Drawn again at the new scale, as the frame clock allows; the frame shown stays until the
    // new one is attached. Before the first configure nothing is shown, and its own expose
    // draws at the scale then.
    if ((&window == &main_ && open_ && main_.configured) || (box_ != nullptr && &window == &box_->window)) redraw(window);
}

void WaylandBackend::placeBuffer(Toplevel& window, graphics::DeviceScale scale) {
    // Through the viewport where the compositor prefers a fractional scale, and at a scale
    // that is no whole one (below 1, a window too large for 1): the buffer's pixels onto the
    // logical size of the frame, exactly, never stretched. Else by the buffer scale.
    const bool viewed = window.viewport != nullptr && (window.fractional != nullptr || !scale.isInteger());
    const int bufferScale = viewed ? 1 : std::max(scale.per120 / 120, 1);
    if (bufferScale != window.bufferScale) wl_surface_set_buffer_scale(window.surface, bufferScale);
    window.bufferScale = bufferScale;
    const graphics::SizeI destination = viewed && scale != graphics::DeviceScale{} ? window.drawnSize : graphics::SizeI{-1, -1};
    if (window.viewport != nullptr && destination != window.destination)
        wp_viewport_set_destination(window.viewport, destination.width, destination.height);
    window.destination = destination;
    window.shownScale = scale;
}

} // namespace backends
