#include "backends/wayland/WaylandBackendImpl.h"

#include "toolkit/MessageBoxView.h"

#include <libdecor.h>

#include <chrono>
#include <new>

namespace backends {
namespace {

constexpr std::chrono::milliseconds kBoxGone{1000};

} // namespace

void WaylandBackend::paintBox() {
    toolkit::Frame* frame = nullptr;
    try {
        frame = begin(box_->window, box_->view->size());
    } catch (const std::bad_alloc&) {
        box_->done = true;   // a box that cannot be shown cannot be dismissed either
        return;
    }
    if (frame == nullptr) return;
    box_->view->paint(frame->pixels, box_->pressed, frame->scale);
    finish(box_->window, frame->pixels.bounds());
}

void WaylandBackend::showError(const std::string& title, const std::string& message) {
    // A close asked for already is handed out next: no box to come and go before it.
    if (lost_ || box_ != nullptr || main_.closeRequested) return;
    const toolkit::MessageBoxView view(message);
    Box box;
    box.view = &view;
    box.window.size = view.size();
    flushMove();
    box_ = &box;
    decorate(box.window, title, open_ ? &main_ : nullptr);
    libdecor_frame_unset_capabilities(box.window.frame, static_cast<libdecor_capabilities>(
        LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_MINIMIZE | LIBDECOR_ACTION_FULLSCREEN));
    libdecor_frame_set_min_content_size(box.window.frame, view.size().width, view.size().height);
    libdecor_frame_set_max_content_size(box.window.frame, view.size().width, view.size().height);
    libdecor_frame_map(box.window.frame);
    paintBox();
    // The main window's other events (resizes, moves) wait in the queue meanwhile; its close
    // takes the box down, and waitEvent hands it out next. Nothing here waits for the
    // compositor: a box refused a frame is drawn at the callback or release that ends it.
    waitUntil([&] {
        if (box.stale && !box.done) {
            box.stale = false;
            paintBox();
        }
        return box.done || box.window.closeRequested;
    }, std::nullopt);
    destroy(box.window);
    box_ = nullptr;
    // Gone from the screen before the caller goes on, unless the compositor takes long to
    // say so or the main window is to close.
    (void)roundtripWithin(kBoxGone);
}

} // namespace backends
