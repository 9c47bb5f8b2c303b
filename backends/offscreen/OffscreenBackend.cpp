#include "backends/offscreen/OffscreenBackend.h"

#include "graphics/Pixels.h"
#include "graphics/Png.h"
#include "toolkit/WindowMemoryError.h"
#include "toolkit/decorations/WindowFrame.h"

#include <algorithm>
#include <new>

namespace backends {

namespace {

bool samePixels(const graphics::Surface& a, const graphics::Surface& b) {
    const auto x = a.pixels(), y = b.pixels();
    return a.size() == b.size() && std::equal(x.begin(), x.end(), y.begin());
}

} // namespace

OffscreenBackend::OffscreenBackend() : OffscreenBackend(Options{}) {}

OffscreenBackend::OffscreenBackend(const Options& options)
    : options_(options), ring_(storage_, std::max(options.buffers, 1)) {}

void OffscreenBackend::postButton(graphics::PointI position, bool pressed, toolkit::MouseButton button) {
    post(toolkit::ButtonEvent{position, button, pressed});
}

void OffscreenBackend::openWindow(const toolkit::WindowOptions& options) {
    windowOptions_ = options;
    open_ = true;
    closed_ = false;
    ++openCount_;
    clientSize_ = options.clientSize;
    const graphics::SizeI device = options_.scale.toDevice(clientSize_);
    client_.resize(device.width, device.height, 0);
    const graphics::SizeI outer{options.clientSize.width + options_.frameLeft + options_.frameRight,
                                options.clientSize.height + options_.frameTop + options_.frameBottom};
    position_ = options.placement == toolkit::WindowPlacement::CentreOnScreen
                    ? toolkit::centredPosition(options_.screen, outer)
                    : options.designPosition;
    if (options_.exposeOnOpen) script_.push_front(toolkit::ExposeEvent{{0, 0, clientSize_.width, clientSize_.height}});
    if (options_.ownFrame) {
        toolkit::WindowStates states = options_.states;
        states.ownFrame = true;
        script_.push_front(toolkit::WindowStateEvent{states});
    }
}

std::optional<toolkit::Event> OffscreenBackend::waitEvent() {
    if (closed_ || script_.empty()) return std::nullopt;
    if (waitSource_ != nullptr) {
        // No window system of its own to wait for: the source is served without waiting.
        short revents = 0;
        toolkit::waitWithSource(-1, waitSource_, 0, revents);
    }
    toolkit::Event e = script_.front();
    script_.pop_front();
    if (std::holds_alternative<toolkit::FrameReadyEvent>(e)) holding_ = false;
    if (const auto* resize = std::get_if<toolkit::ResizeEvent>(&e)) {
        // Like a window system: the old pixels stay where they were, new ones are undefined (0).
        clientSize_ = resize->clientSize;
        const graphics::SizeI device = options_.scale.toDevice(clientSize_);
        graphics::Surface next;
        try {
            next.resize(device.width, device.height, 0);
        } catch (const std::bad_alloc&) {
            throw toolkit::WindowMemoryError(resize->clientSize);
        }
        graphics::copyRect(client_, next, next.bounds());
        client_ = std::move(next);
    }
    return e;
}

bool OffscreenBackend::Storage::busy(const toolkit::FrameBuffer& buffer) const {
    return std::find(held.begin(), held.end(), &buffer) != held.end();
}

toolkit::Frame* OffscreenBackend::beginFrame(graphics::SizeI size) {
    if (!shownPixels_.isEmpty()) {
        const toolkit::FrameBuffer* shown = ring_.newest();
        if (shown != nullptr && !samePixels(shown->frame.pixels, shownPixels_)) ++writesWhileShown_;
        shownPixels_ = {};
    }
    // Buffers of the old size go with it; the window keeps its pixels.
    if (options_.scale.toDevice(size) != ring_.size()) {
        storage_.held.clear();
        if (client_.isView()) client_ = graphics::Surface(client_);
    }
    // Never all held by the turns it takes: the window holds one fewer than there may be.
    toolkit::Frame* frame = ring_.begin(size, options_.scale);
    if (!holding_) return frame;
    ++refusedFrames_;
    return nullptr;
}

void OffscreenBackend::endFrame(graphics::RectI damage) {
    toolkit::FrameBuffer* buffer = ring_.end(damage);
    if (buffer == nullptr || damage.isEmpty()) return;
    graphics::Surface& pixels = buffer->frame.pixels;
    ++presentCount_;
    if (options_.ownFrame) {
        // The surface is the frame and the client area in it: each is kept apart.
        window_ = pixels;
        const graphics::RectI r = toolkit::decorations::WindowFrame::clientRect(layout_, clientSize_, options_.scale)
                                      .intersected(pixels.bounds());
        client_.resize(r.width, r.height);
        for (int y = 0; y < r.height; ++y) std::copy_n(pixels.row(r.y + y) + r.x, r.width, client_.row(y));
    } else if (options_.buffers > 1) {
        // A compositor shows the whole buffer, not only what the frame says changed: whatever
        // was not brought up to date shows too.
        graphics::copyRect(pixels, client_, pixels.bounds());
        shownPixels_ = pixels;
        storage_.held.push_back(buffer);
        if (storage_.held.size() >= static_cast<std::size_t>(options_.buffers)) storage_.held.pop_front();
    } else if (pixels.size() == client_.size()) {
        // The window shows the one buffer itself, as a window system that shows what it
        // hands out does.
        client_.view(pixels.row(0), pixels.width(), pixels.height());
    } else {
        graphics::copyRect(pixels, client_, damage);
    }
    if (options_.keepFrames) frames_.push_back({damage, pixels});
    else frames_.push_back({damage, {}});
    if (!options_.keepFrames && frames_.size() > 64) frames_.erase(frames_.begin(), frames_.begin() + 32);
}

void OffscreenBackend::showError(const std::string& title, const std::string& message) {
    errors_.push_back({title, message});
}

std::optional<graphics::RectI> OffscreenBackend::clientOnScreen() const {
    if (!open_) return std::nullopt;
    return graphics::RectI{position_.x + options_.frameLeft, position_.y + options_.frameTop, clientSize_.width,
                           clientSize_.height};
}

void OffscreenBackend::closeWindow() {
    open_ = false;
    closed_ = true;
}

bool OffscreenBackend::snapshot(const std::string& path, std::string* error) const {
    return graphics::writePng(client_, path, error);
}

} // namespace backends
