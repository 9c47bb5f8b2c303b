#include "backends/offscreen/OffscreenBackend.h"

#include "graphics/Pixels.h"
#include "graphics/Png.h"
#include "toolkit/WindowMemoryError.h"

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

OffscreenBackend::OffscreenBackend(const Options& options) : options_(options) {}

void OffscreenBackend::postButton(graphics::PointI position, bool pressed, toolkit::MouseButton button) {
    post(toolkit::ButtonEvent{position, button, pressed});
}

void OffscreenBackend::openWindow(const toolkit::WindowOptions& options) {
    windowOptions_ = options;
    open_ = true;
    closed_ = false;
    ++openCount_;
    client_.resize(options.clientSize.width, options.clientSize.height, 0);
    const graphics::SizeI outer{options.clientSize.width + options_.frameLeft + options_.frameRight,
                                options.clientSize.height + options_.frameTop + options_.frameBottom};
    position_ = options.placement == toolkit::WindowPlacement::CentreOnScreen
                    ? toolkit::centredPosition(options_.screen, outer)
                    : options.designPosition;
    if (options_.exposeOnOpen) script_.push_front(toolkit::ExposeEvent{client_.bounds()});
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
    if (const auto* resize = std::get_if<toolkit::ResizeEvent>(&e)) {
        // Like a window system: the old pixels stay where they were, new ones are undefined (0).
        graphics::Surface next;
        try {
            next.resize(resize->clientSize.width, resize->clientSize.height, 0);
        } catch (const std::bad_alloc&) {
            throw toolkit::WindowMemoryError(resize->clientSize);
        }
        graphics::copyRect(client_, next, next.bounds());
        client_ = std::move(next);
    }
    return e;
}

void OffscreenBackend::present(const graphics::Surface& frame, graphics::RectI changed) {
    ++presentCount_;
    if (&frame != &client_) graphics::copyRect(frame, client_, changed);
    if (options_.keepFrames) frames_.push_back({changed, frame});
    else frames_.push_back({changed, {}});
    if (!options_.keepFrames && frames_.size() > 64) frames_.erase(frames_.begin(), frames_.begin() + 32);
}

graphics::Surface& OffscreenBackend::beginFrame(graphics::SizeI size) {
    if (options_.buffers <= 0) {
        // The window's own pixels, as a window system that shows what it hands out does.
        drawingClient_ = client_.size() == size;
        return drawingClient_ ? client_ : toolkit::Backend::beginFrame(size);
    }
    if (ring_.empty()) ring_.resize(static_cast<std::size_t>(options_.buffers));
    if (ring_.size() > 1 && !shownPixels_.isEmpty()) {
        if (!samePixels(ring_[shown_].pixels, shownPixels_)) ++writesWhileShown_;
        shownPixels_ = {};
    }
    // The buffer after the one shown last; a second call before endFrame keeps to it.
    drawing_ = (shown_ + 1) % ring_.size();
    Buffer& b = ring_[drawing_];
    const graphics::Surface& last = ring_[shown_].pixels;
    graphics::RectI copy = b.stale;
    if (b.pixels.size() != size) {
        b.pixels.resize(size.width, size.height);
        copy = b.pixels.bounds();  // all of it, if the last frame had this size
    }
    if (drawing_ != shown_ && last.size() == size) {
        const graphics::RectI r = copy.intersected(b.pixels.bounds());
        for (int y = r.y; y < r.bottom(); ++y) std::copy_n(last.row(y) + r.x, r.width, b.pixels.row(y) + r.x);
    }
    b.stale = {};
    return b.pixels;
}

void OffscreenBackend::endFrame(graphics::RectI changed) {
    if (options_.buffers <= 0) {
        if (!drawingClient_) toolkit::Backend::endFrame(changed);
        else if (!changed.isEmpty()) present(client_, changed);
        return;
    }
    for (std::size_t i = 0; i < ring_.size(); ++i)
        if (i != drawing_) ring_[i].stale = ring_[i].stale.united(changed);
    shown_ = drawing_;
    if (changed.isEmpty()) return;
    if (ring_.size() > 1) shownPixels_ = ring_[drawing_].pixels;
    present(ring_[drawing_].pixels, changed);
    // A compositor shows the whole buffer, not only what the frame says changed: whatever
    // was not brought up to date shows too.
    const graphics::Surface& b = ring_[drawing_].pixels;
    const graphics::RectI r = b.bounds().intersected(client_.bounds());
    for (int y = r.y; y < r.bottom(); ++y) std::copy_n(b.row(y) + r.x, r.width, client_.row(y) + r.x);
}

void OffscreenBackend::showError(const std::string& title, const std::string& message) {
    errors_.push_back({title, message});
}

std::optional<graphics::RectI> OffscreenBackend::clientOnScreen() const {
    if (!open_) return std::nullopt;
    return graphics::RectI{position_.x + options_.frameLeft, position_.y + options_.frameTop, client_.width(),
                           client_.height()};
}

void OffscreenBackend::closeWindow() {
    open_ = false;
    closed_ = true;
}

bool OffscreenBackend::snapshot(const std::string& path, std::string* error) const {
    return graphics::writePng(client_, path, error);
}

} // namespace backends
