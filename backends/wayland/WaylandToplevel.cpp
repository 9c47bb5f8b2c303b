#include "backends/wayland/WaylandBackendImpl.h"

#include "toolkit/MessageBoxView.h"
#include "toolkit/WindowMemoryError.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <variant>

namespace backends {

namespace {

// A compositor that changes its mind on who draws the frame more often than this is not
// listened to any more: our own frame it is.
constexpr int kMaxModeChanges = 4;

toolkit::WindowStates statesOf(wl_array* states) {
    toolkit::WindowStates s;
    s.active = false;
    const auto* begin = static_cast<const std::uint32_t*>(states->data);
    const std::size_t n = states->size / sizeof(std::uint32_t);
    for (std::size_t i = 0; i < n; ++i) {
        switch (begin[i]) {
        case XDG_TOPLEVEL_STATE_MAXIMIZED: s.maximized = true; break;
        case XDG_TOPLEVEL_STATE_FULLSCREEN: s.fullscreen = true; break;
        case XDG_TOPLEVEL_STATE_ACTIVATED: s.active = true; break;
        case XDG_TOPLEVEL_STATE_TILED_LEFT: s.tiled |= toolkit::kEdgeLeft; break;
        case XDG_TOPLEVEL_STATE_TILED_RIGHT: s.tiled |= toolkit::kEdgeRight; break;
        case XDG_TOPLEVEL_STATE_TILED_TOP: s.tiled |= toolkit::kEdgeTop; break;
        case XDG_TOPLEVEL_STATE_TILED_BOTTOM: s.tiled |= toolkit::kEdgeBottom; break;
        default: break;   // resizing, and states of later versions
        }
    }
    return s;
}

graphics::SizeI grown(graphics::SizeI client, const toolkit::FrameLayout& l) {
    return {client.width + l.border.left + l.border.right + l.margin.left + l.margin.right,
            client.height + l.border.top + l.border.bottom + l.margin.top + l.margin.bottom};
}

// The window geometry a surface of the configured size and layout has.
graphics::RectI configuredGeometry(const wayland::Toplevel& w) {
    const toolkit::FrameLayout& l = w.layout;
    return {l.margin.left, l.margin.top, w.size.width - l.margin.left - l.margin.right,
            w.size.height - l.margin.top - l.margin.bottom};
}

} // namespace

const wl_callback_listener WaylandBackend::kFrameListener = {
    [](void* data, wl_callback* callback, std::uint32_t) {
        auto* window = static_cast<Toplevel*>(data);
        wl_callback_destroy(callback);
        window->frameCallback = nullptr;
        window->owner->frameDone(*window);
    },
};

const xdg_wm_base_listener WaylandBackend::kWmBaseListener = {
    [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const xdg_surface_listener WaylandBackend::kXdgSurfaceListener = {
    [](void* data, xdg_surface*, std::uint32_t serial) {
        // Sized, painted and acknowledged once all that came is read.
        auto* window = static_cast<Toplevel*>(data);
        window->serials.push_back(serial);
        window->configurePending = true;
    },
};

const xdg_toplevel_listener WaylandBackend::kToplevelListener = {
    [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
        auto* window = static_cast<Toplevel*>(data);
        window->told.size = {std::max(width, 0), std::max(height, 0)};
        window->told.states = statesOf(states);
    },
    [](void* data, xdg_toplevel*) { static_cast<Toplevel*>(data)->closeRequested = true; },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {},
};

const wl_callback_listener WaylandBackend::kModeAskedListener = {
    [](void* data, wl_callback* callback, std::uint32_t) {
        auto* window = static_cast<Toplevel*>(data);
        wl_callback_destroy(callback);
        window->modeAsked = nullptr;
    },
};

const zxdg_toplevel_decoration_v1_listener WaylandBackend::kDecorationListener = {
    [](void* data, zxdg_toplevel_decoration_v1*, std::uint32_t mode) {
        auto* window = static_cast<Toplevel*>(data);
        // Sent before the compositor read our request: an answer to nothing, not taken.
        if (window->modeAsked != nullptr) return;
        if (window->told.mode != 0 && mode != window->told.mode) ++window->modeChanges;
        window->told.mode = mode;
        // Applied with the xdg_surface configure that follows, which a broken compositor may
        // never send: then at once.
        window->configurePending = window->configurePending || window->configured;
    },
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
    window.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase_, window.surface);
    xdg_surface_add_listener(window.xdgSurface, &kXdgSurfaceListener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.xdgSurface);
    xdg_toplevel_add_listener(window.toplevel, &kToplevelListener, &window);
    xdg_toplevel_set_title(window.toplevel, title.c_str());
    xdg_toplevel_set_app_id(window.toplevel, appId_.c_str());
    if (parent != nullptr && parent->toplevel != nullptr) xdg_toplevel_set_parent(window.toplevel, parent->toplevel);
    // The compositor's frame where it offers one; until it answers, none is drawn at all.
    if (decorations_ != nullptr) {
        window.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decorations_, window.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(window.decoration, &kDecorationListener, &window);
        // The compositor reads the request only after this sync: a mode told before its answer
        // answers no request of ours.
        window.modeAsked = wl_display_sync(display_);
        wl_callback_add_listener(window.modeAsked, &kModeAskedListener, &window);
        zxdg_toplevel_decoration_v1_set_mode(window.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    if (!window.resizable) {
        xdg_toplevel_set_min_size(window.toplevel, window.size.width, window.size.height);
        xdg_toplevel_set_max_size(window.toplevel, window.size.width, window.size.height);
    }
    // The first commit, of no buffer, asks for the first configure.
    wl_surface_commit(window.surface);
}

void WaylandBackend::destroy(Toplevel& window) {
    if (window.frameCallback != nullptr) wl_callback_destroy(window.frameCallback);
    if (window.modeAsked != nullptr) wl_callback_destroy(window.modeAsked);
    unfollowScale(window);
    window.ring.reset();
    window.storage.reset();
    if (window.decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(window.decoration);
    if (window.toplevel != nullptr) xdg_toplevel_destroy(window.toplevel);
    if (window.xdgSurface != nullptr) xdg_surface_destroy(window.xdgSurface);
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
    main_.resizable = options.resizable;
    main_.mayFrame = options.drawsFrame;
    decorate(main_, options.title, nullptr);
    open_ = true;
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lose();
}

const toolkit::FrameLayout& WaylandBackend::drawnLayout(const Toplevel& window) const {
    // The main window's frame is the toolkit's, laid out as it last said; the box's our own.
    return &window == &main_ ? toolkitLayout_ : window.layout;
}

graphics::PointI WaylandBackend::clientOrigin(const Toplevel& window) const {
    const toolkit::FrameLayout& l = drawnLayout(window);
    return {l.margin.left + l.border.left, l.margin.top + l.border.top};
}

graphics::SizeI WaylandBackend::clientSizeOf(const Toplevel& window) const {
    if (&window == &main_) return clientSize_;
    return box_ != nullptr && box_->view != nullptr ? box_->view->size() : graphics::SizeI{};
}

void WaylandBackend::dropDecoration(Toplevel& window) {
    if (window.decoration == nullptr) return;
    // Without the object the surface is drawn by the client, from the next commit on.
    zxdg_toplevel_decoration_v1_destroy(window.decoration);
    window.decoration = nullptr;
    if (window.configured) window.configurePending = true;
}

void WaylandBackend::applyConfigures() {
    for (Toplevel* window : toplevels())
        if (window->configurePending && window->xdgSurface != nullptr) applyConfigure(*window);
}

void WaylandBackend::applyConfigure(Toplevel& window) {
    window.configurePending = false;
    const Toplevel::Configure& c = window.told;
    // The compositor draws the frame only where it said so in so many words, and steadily.
    if (window.decoration != nullptr && (window.modeChanges > kMaxModeChanges ||
                                         (c.mode != 0 && c.mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE &&
                                          c.mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE))) {
        zxdg_toplevel_decoration_v1_destroy(window.decoration);
        window.decoration = nullptr;
    }
    const bool serverSide = window.decoration != nullptr && c.mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
    toolkit::WindowStates states = c.states;
    states.ownFrame = !serverSide && window.mayFrame;
    const toolkit::FrameLayout layout =
        states.ownFrame ? toolkit::decorations::WindowFrame::layoutOf(states, window.resizable) : toolkit::FrameLayout{};
    const bool isMain = &window == &main_;

    // The configure's size is the window's geometry: the frame the user sees, with the client
    // area inside it. A configure without a size (0 x 0) leaves it to us: the size we have.
    graphics::SizeI client = clientSizeOf(window);
    if (isMain && c.size.width > 0 && c.size.height > 0 && window.resizable) {
        client = {std::max(c.size.width - layout.border.left - layout.border.right, 0),
                  std::max(c.size.height - layout.border.top - layout.border.bottom, 0)};
    }
    // Every configure is acknowledged, at the size that can be drawn: the one asked where a
    // scale fits it, else the largest that fits. A maximised window must have the size asked,
    // so one drawn at another asks to be maximised no more.
    const graphics::SizeI asked = grown(client, layout);
    const auto [surface, scale] = placement(window, asked);
    if (surface != asked)
        client = {std::max(surface.width - (asked.width - client.width), 0), std::max(surface.height - (asked.height - client.height), 0)};
    const graphics::SizeI shown{surface.width - layout.margin.left - layout.margin.right,
                                surface.height - layout.margin.top - layout.margin.bottom};
    if (states.maximized && c.size.width > 0 && c.size.height > 0 && shown != c.size)
        xdg_toplevel_unset_maximized(window.toplevel);
    // Each of a backlog acknowledged, in order: the newest is the one this paint answers.
    for (const std::uint32_t serial : window.serials) xdg_surface_ack_configure(window.xdgSurface, serial);
    window.serials.clear();
    const bool first = !window.configured;
    const bool laidOut = layout != window.layout || states != window.states;
    window.configured = true;
    const bool sizeChanged = !first && (surface != window.size || layout != window.layout);
    window.size = surface;
    window.scale = scale;   // a new size redraws the window whole, at whatever scale it fits
    window.ackToCommit = true;
    window.ownFrame = states.ownFrame;
    window.layout = layout;
    window.states = states;
    window.storage->setFormat(states.ownFrame ? WL_SHM_FORMAT_ARGB8888 : WL_SHM_FORMAT_XRGB8888);

    if (isMain) {
        const bool resized = client != clientSize_;
        clientSize_ = client;
        // The toolkit hears of the states only for a frame of its own, which it then lays out
        // and draws whole.
        const bool told = laidOut && (states.ownFrame || !first);
        if (told) push(toolkit::WindowStateEvent{states, client});
        else if (resized) push(toolkit::ResizeEvent{client});
        if (first) push(toolkit::ExposeEvent{{0, 0, client.width, client.height}});
    } else if (box_ != nullptr && &window == &box_->window) {
        if (states.ownFrame && !box_->frame) {
            box_->frame.emplace(toolkit::decorations::WindowFrame::Options{box_->title, false, true, false, false});
            box_->frame->allowFaceLoading();
        }
        if (!states.ownFrame) box_->frame.reset();
        if (box_->frame) box_->frame->setStates(states);
        box_->stale = true;
    }
    // An acknowledgement alone only where the surface keeps its size; else it goes with the
    // first frame of the new size. The main window's waits for what the toolkit draws of all
    // that came, and goes alone only if that is nothing (commitAcksLeft).
    if (!sizeChanged && !isMain) commit(window);
}

void WaylandBackend::windowAction(const toolkit::WindowAction& action) {
    if (lost_ || !open_ || main_.toplevel == nullptr || seat_ == nullptr) return;
    using Kind = toolkit::WindowAction::Kind;
    switch (action.kind) {
    case Kind::Move: xdg_toplevel_move(main_.toplevel, seat_, pressSerial_); break;
    case Kind::Resize:
        // The toolkit's edge bits are xdg-shell's: top 1, bottom 2, left 4, right 8.
        if (main_.resizable) xdg_toplevel_resize(main_.toplevel, seat_, pressSerial_, action.edges);
        break;
    case Kind::ShowMenu: {
        const graphics::PointI o = clientOrigin(main_);
        xdg_toplevel_show_window_menu(main_.toplevel, seat_, pressSerial_, action.at.x + o.x, action.at.y + o.y);
        break;
    }
    case Kind::ToggleMaximize:
        if (main_.states.maximized) xdg_toplevel_unset_maximized(main_.toplevel);
        else xdg_toplevel_set_maximized(main_.toplevel);
        break;
    case Kind::Minimize: xdg_toplevel_set_minimized(main_.toplevel); break;
    }
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lose();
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
    window.drawnLayout = drawnLayout(window);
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

void WaylandBackend::placeGeometry(Toplevel& window) {
    // What the compositor places and snaps: the frame without its margin, set with the buffer
    // it describes (both apply at the same commit).
    const toolkit::FrameLayout& l = window.drawnLayout;
    const graphics::SizeI s = window.drawnSize;
    const graphics::RectI geometry{l.margin.left, l.margin.top, s.width - l.margin.left - l.margin.right,
                                   s.height - l.margin.top - l.margin.bottom};
    if (geometry == window.geometry || geometry.isEmpty()) return;
    window.geometry = geometry;
    xdg_surface_set_window_geometry(window.xdgSurface, geometry.x, geometry.y, geometry.width, geometry.height);
    if (!window.resizable) {
        xdg_toplevel_set_min_size(window.toplevel, geometry.width, geometry.height);
        xdg_toplevel_set_max_size(window.toplevel, geometry.width, geometry.height);
    }
}

void WaylandBackend::commit(Toplevel& window, bool overTheOld) {
    if (lost_ || window.surface == nullptr || !window.configured || window.frameCallback != nullptr) return;
    if (window.pending) {
        auto* newest = static_cast<wayland::ShmBuffer*>(window.ring->newest());
        newest->attached();
        placeBuffer(window, newest->frame.scale);
        placeGeometry(window);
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
    } else if (!overTheOld && window.geometry != configuredGeometry(window)) {
        // The acknowledgement would apply the new size to the old picture, which the
        // compositor would then show mis-sized: it goes with the frame of that size.
        return;
    }
    window.ackToCommit = false;
    wl_surface_commit(window.surface);
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) lose();
}

void WaylandBackend::commitAcksLeft() {
    // Everything read has been handled and painted: an acknowledgement still waiting for a
    // frame of its size that nothing will bring (none refused, none on its way) goes alone.
    for (Toplevel* window : toplevels())
        if (window->ackToCommit && !window->frameOwed && !window->redrawOwed) commit(*window, true);
}

void WaylandBackend::frameDone(Toplevel& window) {
    // A frame owed comes next, and an acknowledgement waiting goes with it, not alone before
    // it; the main window's waits for what the toolkit draws of all that came (commitAcksLeft).
    if (&window != &main_ && !window.frameOwed && !window.redrawOwed) commit(window);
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
