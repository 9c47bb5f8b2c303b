#include "backends/wayland/WaylandBackendImpl.h"

#include "toolkit/MessageBoxView.h"

#include <wayland-client.h>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

namespace backends {

namespace {

// Floors rather than truncates, so that points left of or above the surface, as in a drag that
// leaves it, stay outside: -0.5 becomes -1, where a plain cast would give 0.
graphics::PointI pointOf(wl_fixed_t x, wl_fixed_t y) {
    return {static_cast<int>(std::floor(wl_fixed_to_double(x))), static_cast<int>(std::floor(wl_fixed_to_double(y)))};
}

} // namespace

const wl_pointer_listener WaylandBackend::kPointerListener = {
    [](void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
        static_cast<WaylandBackend*>(data)->pointerEnter(serial, surface, x, y);
    },
    [](void* data, wl_pointer*, std::uint32_t, wl_surface*) { static_cast<WaylandBackend*>(data)->pointerLeave(); },
    [](void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
        static_cast<WaylandBackend*>(data)->pointerMotion(x, y);
    },
    [](void* data, wl_pointer*, std::uint32_t serial, std::uint32_t, std::uint32_t button, std::uint32_t state) {
        auto* self = static_cast<WaylandBackend*>(data);
        // A move or resize the press begins on our frame is asked for with its serial.
        if (state == WL_POINTER_BUTTON_STATE_PRESSED) self->pressSerial_ = serial;
        self->pointerButton(button, state);
    },
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    // One pointer frame ends: its moves become one.
    [](void* data, wl_pointer*) { static_cast<WaylandBackend*>(data)->flushMove(); },
    [](void*, wl_pointer*, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
    [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

const wl_keyboard_listener WaylandBackend::kKeyboardListener = {
    [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        static_cast<WaylandBackend*>(data)->keys_.keymap(format, fd, size);
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
        static_cast<WaylandBackend*>(data)->keyboardFocus_ = surface;
    },
    [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
        static_cast<WaylandBackend*>(data)->keyboardFocus_ = nullptr;
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
        static_cast<WaylandBackend*>(data)->keyboardKey(key, state);
    },
    [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked,
       std::uint32_t group) { static_cast<WaylandBackend*>(data)->keys_.modifiers(depressed, latched, locked, group); },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

const wl_touch_listener WaylandBackend::kTouchListener = {
    [](void* data, wl_touch*, std::uint32_t serial, std::uint32_t, wl_surface* surface, std::int32_t id, wl_fixed_t x,
       wl_fixed_t y) { static_cast<WaylandBackend*>(data)->touchDown(serial, surface, id, x, y); },
    [](void* data, wl_touch*, std::uint32_t, std::uint32_t, std::int32_t id) {
        static_cast<WaylandBackend*>(data)->touchUp(id);
    },
    [](void* data, wl_touch*, std::uint32_t, std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
        static_cast<WaylandBackend*>(data)->touchMotion(id, x, y);
    },
    [](void* data, wl_touch*) { static_cast<WaylandBackend*>(data)->touchFrame(); },
    [](void* data, wl_touch*) { static_cast<WaylandBackend*>(data)->touchCancel(); },
    [](void*, wl_touch*, std::int32_t, wl_fixed_t, wl_fixed_t) {},
    [](void*, wl_touch*, std::int32_t, wl_fixed_t) {},
};

void WaylandBackend::tellFocus() {
    // The main window is the active one while the keyboard is on one of our surfaces but the
    // error box's.
    // Told once what was read is dispatched, so that a leave and an enter read together (a
    // click moving it between our surfaces) are no change.
    const bool focused = keyboardFocus_ != nullptr && (box_ == nullptr || keyboardFocus_ != box_->window.surface);
    if (focused == focusTold_) return;
    focusTold_ = focused;
    push(toolkit::FocusEvent{focused});
}

void WaylandBackend::push(toolkit::Event event) {
    // Of a run of queued moves only the newest matters; a button or anything else ends the run.
    if (std::holds_alternative<toolkit::PointerMoveEvent>(event) && !events_.empty() &&
        std::holds_alternative<toolkit::PointerMoveEvent>(events_.back())) {
        // Replaced in place, so the queue keeps its order: moves to (10,10) and (12,11) leave one
        // event at (12,11), but with a press between them both stay.
        events_.back() = event;
        return;
    }
    events_.push_back(event);
}

void WaylandBackend::flushMove() {
    if (!pendingMove_) return;
    const graphics::PointI at = *pendingMove_;
    // Cleared before the test below, so a move that may not be delivered is dropped rather than
    // kept for later.
    pendingMove_.reset();
    if (box_ == nullptr && pointerFocus_ == main_.surface && main_.surface != nullptr) {
        push(toolkit::PointerMoveEvent{at, buttons_, pendingDevice_});
    }
}

void WaylandBackend::pointerEnter(std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    const bool ours = surface != nullptr && (surface == main_.surface || (box_ != nullptr && surface == box_->window.surface));
    pointerFocus_ = ours ? surface : nullptr;
    if (!ours) return;
    pointerSerial_ = serial;
    // It comes in as the arrow; the toolkit says what it is over once it hears of the move.
    cursorShape_ = toolkit::PointerShape::Arrow;
    showCursor();
    // Entering tells where the pointer is, and no motion need follow.
    pointerMotion(x, y);
    if (seatVersion_ < WL_POINTER_FRAME_SINCE_VERSION) flushMove();
}

void WaylandBackend::pointerLeave() {
    flushMove();
    const bool wasMain = pointerFocus_ != nullptr && pointerFocus_ == main_.surface;
    pointerFocus_ = nullptr;
    cursorShape_ = toolkit::PointerShape::Arrow;
    if (wasMain && box_ == nullptr) push(toolkit::PointerLeaveEvent{});
}

void WaylandBackend::pointerMotion(wl_fixed_t x, wl_fixed_t y) {
    if (pointerFocus_ == nullptr) return;
    const bool onBox = box_ != nullptr && pointerFocus_ == box_->window.surface;
    const Toplevel& window = onBox ? box_->window : main_;
    // In client coordinates: beside the client area where our frame is (negative over the
    // title bar), which the toolkit takes for the frame.
    const graphics::PointI origin = clientOrigin(window);
    const graphics::PointI at = pointOf(x, y);
    pointerAt_ = {at.x - origin.x, at.y - origin.y};
    // The device pixel under the pointer, in the frames its window shows: where the point
    // test is made.
    const graphics::DeviceScale scale = window.ring->scale();
    const graphics::RectI client = toolkit::decorations::WindowFrame::clientRect(drawnLayout(window), clientSizeOf(window), scale);
    const double s = scale.factor();
    pointerDevice_ = {static_cast<int>(std::floor(wl_fixed_to_double(x) * s)) - client.x,
                      static_cast<int>(std::floor(wl_fixed_to_double(y) * s)) - client.y};
    if (onBox) {
        if (box_->frame && box_->frame->pointerMoved(pointerAt_, box_->view->size()).kind ==
                               toolkit::decorations::FrameIntent::Kind::Repaint)
            paintBox();
        return;
    }
    pendingMove_ = pointerAt_;
    pendingDevice_ = pointerDevice_;
    if (seatVersion_ < WL_POINTER_FRAME_SINCE_VERSION) flushMove();
}

void WaylandBackend::pointerButton(std::uint32_t button, std::uint32_t state) {
    if (pointerFocus_ == nullptr) return;
    flushMove();   // moves are never merged across a button
    toolkit::MouseButton which = toolkit::MouseButton::Left;
    toolkit::ShiftBits bit = toolkit::ssLeft;
    switch (button) {
    case BTN_LEFT: break;
    case BTN_MIDDLE: which = toolkit::MouseButton::Middle; bit = toolkit::ssMiddle; break;
    case BTN_RIGHT: which = toolkit::MouseButton::Right; bit = toolkit::ssRight; break;
    default: return;   // extra buttons
    }
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    buttons_ = pressed ? (buttons_ | bit) : (buttons_ & ~bit);
    if (box_ != nullptr) {
        if (pointerFocus_ != box_->window.surface) return;
        // Our frame's title bar moves the box, its button closes it.
        if (box_->frame && !box_->pressed && box_->frame->owns(pointerAt_, box_->view->size())) {
            using Kind = toolkit::decorations::FrameIntent::Kind;
            const toolkit::decorations::FrameIntent intent =
                box_->frame->buttonChanged(pointerAt_, box_->view->size(), which, pressed,
                                           std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch()).count());
            if (intent.kind == Kind::Close) box_->done = true;
            else if (intent.kind == Kind::Repaint) paintBox();
            else if (intent.kind == Kind::Action && intent.action.kind == toolkit::WindowAction::Kind::Move && seat_ != nullptr)
                xdg_toplevel_move(box_->window.toplevel, seat_, pressSerial_);
            else if (intent.kind == Kind::Action && intent.action.kind == toolkit::WindowAction::Kind::ShowMenu && seat_ != nullptr)
                xdg_toplevel_show_window_menu(box_->window.toplevel, seat_, pressSerial_,
                                              intent.action.at.x + clientOrigin(box_->window).x,
                                              intent.action.at.y + clientOrigin(box_->window).y);
            return;
        }
        if (which != toolkit::MouseButton::Left) return;
        const bool over = box_->view->onButton(pointerDevice_, box_->window.ring->scale());
        if (pressed && over) {
            box_->pressed = true;
            paintBox();
        } else if (!pressed && box_->pressed) {
            box_->pressed = false;
            if (over) box_->done = true;
            else paintBox();
        }
        return;
    }
    if (pointerFocus_ != main_.surface) return;
    push(toolkit::ButtonEvent{pointerAt_, which, pressed});
}

void WaylandBackend::touchDown(std::uint32_t serial, wl_surface* surface, std::int32_t id, wl_fixed_t x,
                               wl_fixed_t y) {
    // Another finger while one counts, or a finger elsewhere (the error box), is not ours to
    // follow.
    if (touchId_ || box_ != nullptr || surface == nullptr || surface != main_.surface) return;
    touchId_ = id;
    touchFocus_ = surface;
    touchMotion(id, x, y);
    // A finger put down on our frame is the frame's until it lifts, as a press there is: its
    // move or resize is asked for with this serial.
    const graphics::PointI at = *touchMove_;
    const graphics::SizeI client = clientSizeOf(main_);
    touchOnFrame_ = drawnLayout(main_) != toolkit::FrameLayout{} &&
                    (at.x < 0 || at.y < 0 || at.x >= client.width || at.y >= client.height);
    if (!touchOnFrame_) return;
    touchMove_.reset();
    touchAt_ = at;
    pressSerial_ = serial;
    push(toolkit::ButtonEvent{at, toolkit::MouseButton::Left, true});
}

void WaylandBackend::touchMotion(std::int32_t id, wl_fixed_t x, wl_fixed_t y) {
    if (touchId_ != id || touchFocus_ == nullptr) return;
    // In client coordinates, and the same device-pixel point test as the pointer's.
    const graphics::PointI origin = clientOrigin(main_);
    const graphics::PointI at = pointOf(x, y);
    const graphics::DeviceScale scale = main_.ring->scale();
    const graphics::RectI client = toolkit::decorations::WindowFrame::clientRect(drawnLayout(main_), clientSize_, scale);
    const double s = scale.factor();
    touchMove_ = graphics::PointI{at.x - origin.x, at.y - origin.y};
    touchDevice_ = {static_cast<int>(std::floor(wl_fixed_to_double(x) * s)) - client.x,
                    static_cast<int>(std::floor(wl_fixed_to_double(y) * s)) - client.y};
}

graphics::PointI WaylandBackend::frameTouchPoint(graphics::PointI at) const {
    // Over the client area a finger of the frame's is told as off the window: neither the paint
    // area nor a button armed on the frame takes it there.
    const graphics::SizeI client = clientSizeOf(main_);
    if (at.x < 0 || at.y < 0 || at.x >= client.width || at.y >= client.height) return at;
    const graphics::PointI origin = clientOrigin(main_);
    return {-origin.x - 1, -origin.y - 1};
}

void WaylandBackend::touchUp(std::int32_t id) {
    if (touchId_ != id) return;
    // What the finger did before it lifted is delivered; lifting itself leaves the label, as a
    // pointer that leaves the window does. On the frame it is the press's release.
    touchFrame();
    if (touchOnFrame_ && box_ == nullptr)
        push(toolkit::ButtonEvent{frameTouchPoint(touchAt_), toolkit::MouseButton::Left, false});
    touchId_.reset();
    touchFocus_ = nullptr;
    touchOnFrame_ = false;
}

void WaylandBackend::touchFrame() {
    if (!touchMove_) return;
    const graphics::PointI at = *touchMove_;
    touchMove_.reset();
    if (box_ != nullptr || touchFocus_ == nullptr || touchFocus_ != main_.surface) return;
    if (touchOnFrame_) {
        touchAt_ = at;
        push(toolkit::PointerMoveEvent{frameTouchPoint(at)});
        return;
    }
    // A finger is a pointer with no button held: what it moves over off the paint area,
    // off the window too, changes nothing.
    push(toolkit::PointerMoveEvent{at, 0, touchDevice_});
}

void WaylandBackend::touchCancel() {
    // The compositor took the touch sequence over (a gesture of its own): none of it counts,
    // and a button it armed on the frame is let go off the window, closing nothing.
    if (touchOnFrame_ && box_ == nullptr) {
        const graphics::PointI origin = clientOrigin(main_);
        push(toolkit::ButtonEvent{{-origin.x - 1, -origin.y - 1}, toolkit::MouseButton::Left, false});
    }
    touchMove_.reset();
    touchId_.reset();
    touchFocus_ = nullptr;
    touchOnFrame_ = false;
}

void WaylandBackend::keyboardKey(std::uint32_t key, std::uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
    // The box answers to Enter, Escape and Space, which no layout moves: evdev codes suffice.
    if (box_ != nullptr) {
        if (keyboardFocus_ != box_->window.surface) return;
        if (key == KEY_ENTER || key == KEY_KPENTER || key == KEY_ESC || key == KEY_SPACE) box_->done = true;
        return;
    }
    // The main window's shortcuts take the path of its frame's close. With the box down every
    // surface the keyboard can be on is the main window's.
    if (open_ && keyboardFocus_ != nullptr && keys_.closesWindow(key)) main_.closeRequested = true;
}

std::optional<toolkit::Event> WaylandBackend::waitEvent() {
    // The last event is handled and its frame handed on: the bus put off for it is served now,
    // also where the next event is read already and no wait would come first.
    toolkit::serveOwed(waitSource_);
    for (;;) {
        if (lost_ || !open_) return std::nullopt;
        tellFocus();
        // Ahead of all that is queued: a loop behind a storm of configures would reach it late.
        if (main_.closeRequested) {
            main_.closeRequested = false;
            return toolkit::CloseEvent{};
        }
        if (!events_.empty()) {
            // All that has come is read before the event goes to be handled and painted: a
            // client that paints after each small read falls behind a flood of moves until the
            // compositor's buffer for it fills, and is cut off. The moves read merge.
            readWhatHasCome();
            if (lost_) return std::nullopt;
            if (main_.closeRequested) continue;
            tellFocus();
            toolkit::Event event = events_.front();
            events_.pop_front();
            return event;
        }
        commitAcksLeft();
        if (!dispatch(-1)) return std::nullopt;
    }
}

} // namespace backends
