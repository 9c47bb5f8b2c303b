#include "backends/x11/X11BackendImpl.h"

#include "backends/x11/XTopLevel.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>

namespace backends {

namespace {

toolkit::ShiftBits shiftOf(unsigned state) {
    toolkit::ShiftBits bits = 0;
    if ((state & ShiftMask) != 0) bits |= toolkit::ssShift;
    if ((state & ControlMask) != 0) bits |= toolkit::ssCtrl;
    if ((state & Mod1Mask) != 0) bits |= toolkit::ssAlt;
    if ((state & Button1Mask) != 0) bits |= toolkit::ssLeft;
    if ((state & Button2Mask) != 0) bits |= toolkit::ssMiddle;
    if ((state & Button3Mask) != 0) bits |= toolkit::ssRight;
    return bits;
}

// Ctrl+Q and Ctrl+W close the window, as desktops expect of their programs: by the key's
// symbol in the layout in use, so that they are where the layout puts Q and W (AZERTY,
// Dvorak). A layout without Latin letters (Cyrillic) takes the letter of its first group,
// as toolkits match shortcuts. Shift, Alt or Super held makes another shortcut, none of ours.
bool closesWindow(Display* display, XKeyEvent& key) {
    constexpr unsigned kOthers = ShiftMask | Mod1Mask | Mod4Mask;
    if ((key.state & ControlMask) == 0 || (key.state & kOthers) != 0) return false;
    KeySym symbol = NoSymbol;
    XLookupString(&key, nullptr, 0, &symbol, nullptr);
    if (symbol > 0xFF) symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(key.keycode), 0, 0);
    KeySym lower = NoSymbol, upper = NoSymbol;
    XConvertCase(symbol, &lower, &upper);
    return lower == XK_q || lower == XK_w;
}

} // namespace

std::optional<toolkit::Event> X11Backend::buttonEvent(const XButtonEvent& e) const {
    if (e.button < Button1 || e.button > Button3) return std::nullopt;  // wheel and extra buttons
    const toolkit::MouseButton which = e.button == Button1   ? toolkit::MouseButton::Left
                                       : e.button == Button2 ? toolkit::MouseButton::Middle
                                                             : toolkit::MouseButton::Right;
    return toolkit::ButtonEvent{logical(e.x, e.y), which, e.type == ButtonPress};
}

void X11Backend::noteExposed(const XExposeEvent& e) {
    const graphics::RectI area{e.x, e.y, e.width, e.height};
    // Made before the server drew a whole frame that we put after it (a grow exposes the new
    // area as the frame for the new size is on its way): that frame covers it already.
    if (wholeFrameSerial_ != 0 && e.serial < wholeFrameSerial_) {
        fillBeyondFrame(area);
        return;
    }
    exposed_ = exposed_.united(area);
}

void X11Backend::takeNewestOfRun(XEvent& event, const std::function<void(const XEvent&)>& taken) {
    // One batch a queued event: each may find the server gone.
    for (bool more = true; more;) {
        more = false;
        connection_->send([&](Display* display) {
            XEvent next{};
            if (XEventsQueued(display, QueuedAfterReading) <= 0) return;
            XPeekEvent(display, &next);
            if (next.type != event.type || next.xany.window != event.xany.window) return;
            XNextEvent(display, &event);
            if (taken) taken(event);
            more = true;
        });
    }
}

std::optional<toolkit::Event> X11Backend::exposed(const XExposeEvent& event) {
    noteExposed(event);
    if (event.count > 0) return std::nullopt;
    XEvent more{};
    const auto takeExpose = [&](Display* display) {
        if (XCheckTypedWindowEvent(display, window_, Expose, &more)) noteExposed(more.xexpose);
        else more.type = 0;
    };
    while (connection_->send(takeExpose) && more.type == Expose) {
    }
    const graphics::RectI area = exposed_;
    exposed_ = {};
    if (area.isEmpty()) return std::nullopt;
    fillBeyondFrame(area);
    return toolkit::ExposeEvent{graphics::DeviceScale::integer(scale_).toLogical(area)};
}

std::optional<toolkit::Event> X11Backend::configured(XEvent& event) {
    // A synthetic configure (send_event) is anyone's claim; from the manager it tells where
    // the window is on the root, never its size. The size is the server's own word.
    std::optional<graphics::SizeI> real;
    const auto note = [&](const XEvent& e) {
        if (e.xconfigure.send_event == False) real = graphics::SizeI{e.xconfigure.width, e.xconfigure.height};
    };
    note(event);
    takeNewestOfRun(event, note);
    const graphics::SizeI size = real.value_or(clientSize_);
    resizeSync_->configured(size != clientSize_, size);
    if (size == clientSize_) return std::nullopt;
    clientSize_ = size;
    // A size that is no whole number of logical pixels leaves a strip of less than one beyond
    // the frame, which the server fills with the form's colour; so does what lies beyond the
    // largest frame at the scale.
    const int most = graphics::largestFittingSide(graphics::DeviceScale::integer(scale_));
    return toolkit::ResizeEvent{{std::min(size.width / scale_, most), std::min(size.height / scale_, most)}};
}

std::optional<toolkit::Event> X11Backend::focusChanged(const XFocusChangeEvent& e) {
    // The window has the keyboard's focus when it was given it (Nonlinear, or from or to its
    // own child), or while the pointer is in it with the focus on the root (Pointer); a
    // grab that takes the keyboard takes the focus with it, and its end gives it back.
    if (e.detail == NotifyInferior || e.detail == NotifyPointerRoot || e.detail == NotifyDetailNone ||
        e.mode == NotifyWhileGrabbed)
        return std::nullopt;
    const bool focused = e.type == FocusIn;
    if (focused == focused_) return std::nullopt;
    focused_ = focused;
    return toolkit::FocusEvent{focused};
}

std::optional<toolkit::Event> X11Backend::clientMessage(XEvent& event) {
    const x11::Atoms& atoms = connection_->atoms();
    if (event.xclient.message_type != atoms.wmProtocols || event.xclient.format != 32) return std::nullopt;
    const auto protocol = static_cast<Atom>(event.xclient.data.l[0]);
    if (protocol == atoms.wmDeleteWindow) return toolkit::CloseEvent{};
    if (protocol == atoms.netWmPing) x11::answerPing(*connection_, event);
    if (protocol == atoms.netWmSyncRequest) resizeSync_->requested(event.xclient);
    return std::nullopt;
}

std::optional<toolkit::Event> X11Backend::translate(XEvent& event) {
    if (event.xany.window != window_) return std::nullopt;
    switch (event.type) {
    case Expose:
        return exposed(event.xexpose);
    case ConfigureNotify:
        return configured(event);
    case MotionNotify:
        // Only the newest of a run of queued moves matters: the label follows the pointer's
        // latest place instead of replaying its history. A button or crossing event ends the run.
        takeNewestOfRun(event);
        // The X pointer is at a device pixel: the point test is made there, the handler
        // given the logical pixel it lies in.
        return toolkit::PointerMoveEvent{logical(event.xmotion.x, event.xmotion.y), shiftOf(event.xmotion.state),
                                         graphics::PointI{event.xmotion.x, event.xmotion.y}};
    case ButtonPress:
    case ButtonRelease:
        return buttonEvent(event.xbutton);
    case LeaveNotify:
        if (event.xcrossing.mode != NotifyNormal || event.xcrossing.detail == NotifyInferior) return std::nullopt;
        return toolkit::PointerLeaveEvent{};
    case FocusIn:
    case FocusOut:
        return focusChanged(event.xfocus);
    case ClientMessage:
        return clientMessage(event);
    case KeyPress: {
        // Through the path of the frame's close button; Escape and every other key do nothing.
        bool close = false;
        connection_->send([&](Display* display) { close = closesWindow(display, event.xkey); });
        if (close) return toolkit::CloseEvent{};
        return std::nullopt;
    }
    case DestroyNotify:
        // Destroyed under us (not by closeWindow): nothing is left to present to.
        dropWindow();
        destroyedByOther_ = true;
        return std::nullopt;
    default:
        if (presenter_ != nullptr && presenter_->frameReadyAfter(event)) return toolkit::FrameReadyEvent{};
        return std::nullopt;
    }
}

std::optional<toolkit::Event> X11Backend::waitEvent() {
    // The toolkit has painted whatever the last event asked for, unless the presenter held its
    // frame back: then the counter waits for that frame, or the manager would show the new size
    // over the old pixels.
    if (resizeSync_ != nullptr && (presenter_ == nullptr || !presenter_->heldBack())) resizeSync_->settle();
    // The bus put off for the last event is served now that its frame is painted, also where
    // the next event is queued already and no wait comes first: a stream of input would
    // otherwise keep it put off for as long as the stream lasts.
    connection_->serveOwedSource();
    if (closeAsked_ && window_ != None) {
        closeAsked_ = false;
        return toolkit::CloseEvent{};
    }
    XEvent event{};
    while (window_ != None && connection_->nextEvent(event)) {
        if (auto translated = translate(event)) return translated;
    }
    return std::nullopt;
}

} // namespace backends
