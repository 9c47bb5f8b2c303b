#include "backends/offscreen/OffscreenBackend.h"

#include "graphics/Png.h"

#include <algorithm>
#include <cstring>

namespace backends {

OffscreenBackend::OffscreenBackend() : OffscreenBackend(Options{}) {}

OffscreenBackend::OffscreenBackend(const Options& options) : FOptions(options) {}

void OffscreenBackend::postButton(graphics::PointI position, bool pressed, toolkit::MouseButton button) {
    post(toolkit::ButtonEvent{position, button, pressed});
}

void OffscreenBackend::openWindow(const toolkit::WindowOptions& options) {
    FWindowOptions = options;
    FOpen = true;
    FClosed = false;
    ++FOpenCount;
    FClient.resize(options.clientSize.width, options.clientSize.height, 0);
    const graphics::SizeI outer{options.clientSize.width + FOptions.frameLeft + FOptions.frameRight,
                                options.clientSize.height + FOptions.frameTop + FOptions.frameBottom};
    FPosition = options.placement == toolkit::WindowPlacement::CentreOnScreen
                    ? toolkit::centredPosition(FOptions.screen, outer)
                    : options.designPosition;
    if (FOptions.exposeOnOpen) FScript.push_front(toolkit::ExposeEvent{FClient.bounds()});
}

std::optional<toolkit::Event> OffscreenBackend::waitEvent() {
    if (FClosed || FScript.empty()) return std::nullopt;
    toolkit::Event e = FScript.front();
    FScript.pop_front();
    if (const auto* resize = std::get_if<toolkit::ResizeEvent>(&e)) {
        // Like a window system: the old pixels stay where they were, new ones are undefined (0).
        graphics::Surface next(resize->clientSize.width, resize->clientSize.height, 0);
        const graphics::RectI keep = next.bounds().intersected(FClient.bounds());
        for (int y = 0; y < keep.height; ++y)
            std::copy_n(FClient.row(y), keep.width, next.row(y));
        FClient = std::move(next);
    }
    return e;
}

void OffscreenBackend::present(const graphics::Surface& frame, graphics::RectI changed) {
    ++FPresentCount;
    const graphics::RectI r = changed.intersected(frame.bounds()).intersected(FClient.bounds());
    if (r.width == frame.width() && r.width == FClient.width()) {
        // Whole rows: one contiguous block.
        if (!r.isEmpty())
            std::copy_n(frame.row(r.y), static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height), FClient.row(r.y));
    } else {
        for (int y = r.y; y < r.bottom(); ++y)
            std::copy_n(frame.row(y) + r.x, r.width, FClient.row(y) + r.x);
    }
    if (FOptions.keepFrames) FFrames.push_back({changed, frame});
    else FFrames.push_back({changed, {}});
    if (!FOptions.keepFrames && FFrames.size() > 64) FFrames.erase(FFrames.begin(), FFrames.begin() + 32);
}

void OffscreenBackend::showError(const std::string& title, const std::string& message) {
    FErrors.push_back({title, message});
}

void OffscreenBackend::closeWindow() {
    FOpen = false;
    FClosed = true;
}

bool OffscreenBackend::snapshot(const std::string& path, std::string* error) const {
    return graphics::writePng(FClient, path, error);
}

} // namespace backends
