#include "backends/wayland/WaylandBackendImpl.h"

#include "graphics/Pixels.h"

#include <libdecor.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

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
    // Scaled is False: one buffer pixel a surface pixel; the compositor scales for dense outputs.
    wl_surface_set_buffer_scale(window.surface, 1);
    window.ring = std::make_unique<BufferRing>(shm_);
    window.frame = libdecor_decorate(decor_, window.surface, &kFrameInterface, &window);
    libdecor_frame_set_title(window.frame, title.c_str());
    libdecor_frame_set_app_id(window.frame, appId_.c_str());
    if (parent != nullptr && parent->frame != nullptr) libdecor_frame_set_parent(window.frame, parent->frame);
}

void WaylandBackend::destroy(Toplevel& window) {
    if (window.frameCallback != nullptr) wl_callback_destroy(window.frameCallback);
    // After a loss the frame goes with the decoration library's context (see teardown).
    if (window.frame != nullptr && !lost_) libdecor_frame_unref(window.frame);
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

} // namespace backends
