#include "backends/wayland/WaylandBackendImpl.h"

#include "toolkit/MessageBoxView.h"

#include <chrono>
#include <new>

namespace backends {
namespace {

constexpr std::chrono::milliseconds kBoxGone{1000};

} // namespace

void WaylandBackend::paintBox() {
    const graphics::SizeI client = box_->view->size();
    toolkit::decorations::WindowFrame* own = box_->window.ownFrame && box_->frame ? &*box_->frame : nullptr;
    toolkit::Frame* frame = nullptr;
    try {
        frame = begin(box_->window, own != nullptr ? own->surfaceSize(client) : client);
    } catch (const std::bad_alloc&) {
        box_->done = true;   // a box that cannot be shown cannot be dismissed either
        return;
    }
    if (frame == nullptr) return;
    if (own == nullptr) {
        box_->view->paint(frame->pixels, box_->pressed, frame->scale);
    } else {
        // The box in its rectangle of the surface, our frame around it.
        const graphics::RectI r = own->clientRect(client, frame->scale).intersected(frame->pixels.bounds());
        graphics::Surface inside;
        if (!r.isEmpty()) inside.view(frame->pixels.row(r.y) + r.x, r.width, r.height, frame->pixels.stride());
        box_->view->paint(inside, box_->pressed, frame->scale);
        own->paint(frame->pixels, client, frame->scale);
    }
    finish(box_->window, frame->pixels.bounds());
}

void WaylandBackend::showError(const std::string& title, const std::string& message) {
    // A close asked for already is handed out next: no box to come and go before it.
    if (lost_ || box_ != nullptr || main_.closeRequested) return;
    const toolkit::MessageBoxView view(message);
    Box box;
    box.view = &view;
    box.title = title;
    box.window.size = view.size();
    box.window.resizable = false;
    flushMove();
    box_ = &box;
    decorate(box.window, title, open_ ? &main_ : nullptr);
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
