#include "backends/wayland/WaylandBackendImpl.h"

#include "toolkit/MessageBoxView.h"
#include "toolkit/WindowMemoryError.h"

#include <libdecor.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <variant>

namespace backends {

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
        decorationError_ = message != nullptr ? message : "unknown error";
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

void WaylandBackend::decorate(Toplevel& window, const std::string& title, Toplevel* parent) {
    window.owner = this;
    window.surface = wl_compositor_create_surface(compositor_);
    // Each window at the scale of the outputs it is on (WaylandScale.cpp); a dialog at its
    // parent's until it is told which it is on.
    followScale(window, parent != nullptr ? std::optional(wantedScale(*parent)) : std::nullopt);
    // A buffer let go while no frame is on its way may end a wait for one; with one on its
    // way, its callback does.
    window.storage = std::make_unique<wayland::ShmStorage>(shm_, [this, &window] { frameReady(window); });
    window.ring = std::make_unique<toolkit::FrameRing>(*window.storage, wayland::ShmStorage::kMaxBuffers);
    window.frame = libdecor_decorate(decor_, window.surface, &kFrameInterface, &window);
    libdecor_frame_set_title(window.frame, title.c_str());
    libdecor_frame_set_app_id(window.frame, appId_.c_str());
    if (parent != nullptr && parent->frame != nullptr) libdecor_frame_set_parent(window.frame, parent->frame);
}

void WaylandBackend::destroy(Toplevel& window) {
    if (window.frameCallback != nullptr) wl_callback_destroy(window.frameCallback);
    // After a loss the frame goes with the decoration library's context (see teardown).
    if (window.frame != nullptr && !lost_) libdecor_frame_unref(window.frame);
    unfollowScale(window);
    window.ring.reset();
    window.storage.reset();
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
    graphics::SizeI asked = window.size;
    int width = 0, height = 0;
    // A configure without a size (0 x 0) leaves it to us: the size we have.
    const bool sized =
        libdecor_configuration_get_content_size(configuration, frame, &width, &height) && width > 0 && height > 0;
    if (sized) asked = {width, height};
    // Every configure is acknowledged, at the size that can be drawn: the one asked where a
    // scale fits it, else the largest that fits; the error box at its own. A maximised window
    // must have the size asked, so one drawn at another asks to be maximised no more.
    const auto [size, scale] = placement(window, box_ != nullptr && &window == &box_->window ? box_->view->size() : asked);
    libdecor_window_state states = LIBDECOR_WINDOW_STATE_NONE;
    if (sized && size != asked && libdecor_configuration_get_window_state(configuration, &states) &&
        (states & LIBDECOR_WINDOW_STATE_MAXIMIZED) != 0)
        libdecor_frame_unset_maximized(frame);
    libdecor_state* state = libdecor_state_new(size.width, size.height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    const bool first = !window.configured;
    window.configured = true;
    window.size = size;
    window.scale = scale;   // a new size redraws the window whole, at whatever scale it fits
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

toolkit::Frame* WaylandBackend::begin(Toplevel& window, graphics::SizeI size) {
    if (lost_ || window.surface == nullptr) return nullptr;
    const std::optional<graphics::DeviceScale> fits = drawingScale(window, size);
    if (!fits) throw toolkit::FrameTooLarge();
    const graphics::DeviceScale scale = *fits;
    const graphics::SizeI device = scale.toDevice(size);
    const bool resized = window.ring->size() != device || window.ring->scale() != scale;
    // Not now while the last frame is on its way: the frame callback asks for the next one,
    // with all that changed meanwhile in it. A new size's buffers are made first all the same,
    // so that a size whose memory cannot be had is refused as it comes; a new scale's wait, so
    // that a storm of scales makes none.
    const bool onItsWay = window.frameCallback != nullptr;
    if (onItsWay && (!resized || size == window.drawnSize)) {
        window.frameOwed = true;
        return nullptr;
    }
    toolkit::Frame* frame = window.ring->begin(size, scale);
    window.drawnSize = size;
    if (resized && !size.isEmpty()) {
        // The buffer pending at the old size or scale went with it; the new one is drawn whole.
        window.pending = false;
        window.pendingDamage = {0, 0, device.width, device.height};
    }
    // Every buffer held: not now either, and never a wait here, which a compositor that
    // releases none would make endless. A release ends it (or the next size's buffers).
    window.frameOwed = frame == nullptr || onItsWay;
    return window.frameOwed ? nullptr : frame;
}

void WaylandBackend::finish(Toplevel& window, graphics::RectI damage) {
    const toolkit::FrameBuffer* buffer = window.ring->end(damage);
    if (buffer == nullptr) return;
    damage = damage.intersected(buffer->frame.pixels.bounds());
    // Nothing drawn: the buffer is as current as the one shown, and nothing new is attached;
    // an acknowledgement that waited for this frame goes alone.
    if (damage.isEmpty() && !window.pending) {
        commit(window);
        return;
    }
    window.pending = true;
    window.pendingDamage = window.pendingDamage.united(damage);
    commit(window);
}

void WaylandBackend::commit(Toplevel& window) {
    if (lost_ || window.surface == nullptr || !window.configured || window.frameCallback != nullptr) return;
    if (window.pending) {
        auto* newest = static_cast<wayland::ShmBuffer*>(window.ring->newest());
        newest->attached();
        placeBuffer(window, newest->frame.scale);
        wl_surface_attach(window.surface, newest->buffer(), 0, 0);
        const graphics::RectI d = window.pendingDamage;
        wl_surface_damage_buffer(window.surface, d.x, d.y, d.width, d.height);
        window.frameCallback = wl_surface_frame(window.surface);
        wl_callback_add_listener(window.frameCallback, &kFrameListener, &window);
        window.pending = false;
        window.pendingDamage = {};
        window.hasContent = true;
    } else if (!window.ackToCommit || !window.hasContent) {
        return;   // nothing new; a first configure waits for the first picture
    }
    window.ackToCommit = false;
    wl_surface_commit(window.surface);
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lose();
}

void WaylandBackend::frameDone(Toplevel& window) {
    // A frame owed comes next (or the frame of a new size the loop has yet to hear of), and an
    // acknowledgement waiting goes with it: not alone before it, over the picture of the size
    // before.
    const bool resizeQueued = &window == &main_ && std::any_of(events_.begin(), events_.end(), [](const toolkit::Event& e) {
        return std::holds_alternative<toolkit::ResizeEvent>(e);
    });
    if (!window.frameOwed && !window.redrawOwed && !resizeQueued) commit(window);
    frameReady(window);
}

void WaylandBackend::frameReady(Toplevel& window) {
    if (window.frameCallback != nullptr || (!window.frameOwed && !window.redrawOwed)) return;
    const bool whole = std::exchange(window.redrawOwed, false);
    window.frameOwed = false;
    if (&window == &main_) {
        if (whole) push(toolkit::ExposeEvent{{0, 0, clientSize_.width, clientSize_.height}});
        else push(toolkit::FrameReadyEvent{});
    } else if (box_ != nullptr && &window == &box_->window) {
        box_->stale = true;
    }
}

void WaylandBackend::redraw(Toplevel& window) {
    window.redrawOwed = true;
    frameReady(window);
}

toolkit::Frame* WaylandBackend::beginFrame(graphics::SizeI size) { return open_ ? begin(main_, size) : nullptr; }

void WaylandBackend::endFrame(graphics::RectI damage) {
    if (open_) finish(main_, damage);
}

void WaylandBackend::closeWindow() {
    if (!open_) return;
    destroy(main_);
    open_ = false;
    events_.clear();
    if (!lost_ && wl_display_flush(display_) < 0 && errno != EAGAIN) lose();
}

} // namespace backends
