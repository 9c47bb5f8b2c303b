#include "backends/x11/X11Backend.h"

#include "backends/x11/XConnection.h"
#include "backends/x11/XMessageBox.h"
#include "backends/x11/XPresenter.h"
#include "backends/x11/XResizeSync.h"
#include "backends/x11/XTopLevel.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace backends {

namespace {

using x11::Connection;
using x11::ErrorTrap;

constexpr long kEventMask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                            ButtonReleaseMask | LeaveWindowMask | PropertyChangeMask;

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

} // namespace

// The toolkit's backend on an X server through Xlib: one top-level window, its pixels
// presented by x11::Presenter, its native events translated into toolkit events here and
// nowhere else. After the server has gone it makes no X call, and waitEvent answers nullopt.
class X11Backend final : public toolkit::Backend {
public:
    X11Backend(std::unique_ptr<Connection> connection, X11Options options)
        : connection_(std::move(connection)), options_(std::move(options)) {}
    ~X11Backend() override { closeWindow(); }
    X11Backend(const X11Backend&) = delete;
    X11Backend& operator=(const X11Backend&) = delete;

    void openWindow(const toolkit::WindowOptions& options) override;
    std::optional<toolkit::Event> waitEvent() override;
    void present(const graphics::Surface& frame, graphics::RectI changed) override;
    graphics::Surface& beginFrame(graphics::SizeI size) override;
    void endFrame(graphics::RectI changed) override;
    void showError(const std::string& title, const std::string& message) override;
    void closeWindow() override;
    [[nodiscard]] std::optional<std::string> failure() const override;
    void setWaitSource(toolkit::WaitSource* source) override { connection_->setWaitSource(source); }
    [[nodiscard]] std::optional<graphics::RectI> clientOnScreen() const override;
    void dismissError() override;

private:
    void setHints(const toolkit::WindowOptions& options, graphics::PointI position, graphics::SizeI client);
    std::optional<toolkit::Event> translate(XEvent& event);
    // Replaces `event` with the newest of the run of queued events of the same type for
    // our window that directly follow it.
    void takeNewestOfRun(XEvent& event);
    void fillBeyondFrame(graphics::RectI exposed);
    // The frame of `size` is on its way to the screen, `changed` of it put by requests from
    // `serial` on: the point after which a frame counts as presented.
    void framePresented(graphics::SizeI size, graphics::RectI changed, unsigned long serial);
    [[nodiscard]] unsigned long nextSerial() const;
    // Adds an exposed rectangle to what the next expose event repaints, unless a whole frame
    // put after the server made it covers it.
    void noteExposed(const XExposeEvent& e);

    std::unique_ptr<Connection> connection_;
    X11Options options_;
    Window window_ = None;
    bool managed_ = false;
    graphics::SizeI clientSize_;
    graphics::RectI exposed_;
    graphics::ARGB background_ = 0xFFF0F0F0;
    graphics::SizeI frameSize_;   // of the last frame presented
    graphics::Surface* drawing_ = nullptr;  // what beginFrame handed out, until the next one
    bool drawingInPresenter_ = false;       // drawing_ is the presenter's shared-memory image
    unsigned long wholeFrameSerial_ = 0;    // the first request of the last whole frame put
    bool destroyedByOther_ = false;
    std::unique_ptr<x11::Presenter> presenter_;
    std::unique_ptr<x11::ResizeSync> resizeSync_;
    Window errorBox_ = None;   // while showError runs
};

void X11Backend::setHints(const toolkit::WindowOptions& options, graphics::PointI position, graphics::SizeI client) {
    const x11::Atoms& atoms = connection_->atoms();
    std::vector<Atom> moreProtocols;
    if (resizeSync_->isOn()) moreProtocols.push_back(atoms.netWmSyncRequest);
    x11::setTopLevelIdentity(*connection_, window_, options.title, atoms.netWmWindowTypeNormal, moreProtocols);
    resizeSync_->announce(window_);
    x11::setApplicationIdentity(*connection_, window_, options_.identity.name, options_.identity.appId, options.icons);
    x11::setMotifHints(*connection_, window_, options);
    x11::setNormalHints(*connection_, window_, position, client, !options.resizable);
}

void X11Backend::openWindow(const toolkit::WindowOptions& options) {
    if (window_ != None || connection_->isLost()) return;
    Display* display = connection_->display();
    const graphics::SizeI client{std::clamp(options.clientSize.width, 1, graphics::Surface::kMaxDimension),
                                 std::clamp(options.clientSize.height, 1, graphics::Surface::kMaxDimension)};
    const bool centred = options.placement == toolkit::WindowPlacement::CentreOnScreen;
    // The primary monitor: on a desktop of several it opens on one, not across the seam.
    const graphics::RectI monitor = centred ? connection_->monitors().front() : graphics::RectI{};
    managed_ = connection_->windowManager() != None;
    graphics::PointI position = centred ? x11::centredOn(monitor, client) : options.designPosition;

    XSetWindowAttributes attributes{};
    // No background until the presenter knows the visual's pixel for the form's colour.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = kEventMask;
    resizeSync_ = std::make_unique<x11::ResizeSync>(*connection_);
    {
        ErrorTrap trap(*connection_);
        window_ = XCreateWindow(display, connection_->root(), position.x, position.y,
                                static_cast<unsigned>(client.width), static_cast<unsigned>(client.height), 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
        setHints(options, position, client);
        if (const auto error = trap.check()) {
            if (!connection_->isLost()) XDestroyWindow(display, window_);
            window_ = None;
            throw std::runtime_error(connection_->program() + ": cannot create the window on " +
                                     connection_->name() + ": " + *error);
        }
    }
    try {
        presenter_ = std::make_unique<x11::Presenter>(*connection_, window_, options_.useShm);
    } catch (const std::exception&) {
        if (!connection_->isLost()) XDestroyWindow(display, window_);
        window_ = None;
        throw;
    }
    Connection::adoptTopLevel(window_);
    background_ = options.background;
    // The old pixels stay where they were on a resize (bit gravity); the area a grow uncovers
    // gets the form's colour from the server at once, as the window grows, instead of
    // whatever lay there until the frame for the new size arrives: during a drag, no strip of
    // garbage at the growing edge. An uncovered window shows the form's colour the same way
    // until its repaint.
    presenter_->setWindowBackground(background_);
    if (centred && !connection_->isLost()) {
        // No manager, no frame: the outer size is the client size.
        const x11::FrameExtents frame = managed_ ? x11::requestFrameExtents(*connection_, window_) : x11::FrameExtents{};
        position = x11::centredOn(monitor, {client.width + frame.left + frame.right,
                                            client.height + frame.top + frame.bottom});
        if (!connection_->isLost()) XMoveWindow(display, window_, position.x, position.y);
        x11::setNormalHints(*connection_, window_, position, client, !options.resizable);
    }
    clientSize_ = client;
    if (connection_->isLost()) return;
    XMapWindow(display, window_);
    XFlush(display);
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

void X11Backend::takeNewestOfRun(XEvent& event) {
    Display* display = connection_->display();
    XEvent next{};
    while (!connection_->isLost() && XEventsQueued(display, QueuedAfterReading) > 0) {
        XPeekEvent(display, &next);
        if (next.type != event.type || next.xany.window != event.xany.window) break;
        XNextEvent(display, &event);
    }
}

std::optional<toolkit::Event> X11Backend::translate(XEvent& event) {
    const x11::Atoms& atoms = connection_->atoms();
    if (event.xany.window != window_) return std::nullopt;
    switch (event.type) {
    case Expose: {
        noteExposed(event.xexpose);
        if (event.xexpose.count > 0) return std::nullopt;
        XEvent more{};
        while (!connection_->isLost() && XCheckTypedWindowEvent(connection_->display(), window_, Expose, &more)) {
            noteExposed(more.xexpose);
        }
        const graphics::RectI area = exposed_;
        exposed_ = {};
        if (area.isEmpty()) return std::nullopt;
        fillBeyondFrame(area);
        return toolkit::ExposeEvent{area};
    }
    case ConfigureNotify: {
        takeNewestOfRun(event);
        const graphics::SizeI size{event.xconfigure.width, event.xconfigure.height};
        resizeSync_->configured(size != clientSize_, size);
        if (size == clientSize_) return std::nullopt;
        clientSize_ = size;
        return toolkit::ResizeEvent{size};
    }
    case MotionNotify:
        // Only the newest of a run of queued moves matters: the label follows the pointer's
        // latest place instead of replaying its history. A button or crossing event ends the run.
        takeNewestOfRun(event);
        return toolkit::PointerMoveEvent{{event.xmotion.x, event.xmotion.y}, shiftOf(event.xmotion.state)};
    case ButtonPress:
    case ButtonRelease: {
        const unsigned button = event.xbutton.button;
        if (button < Button1 || button > Button3) return std::nullopt;  // wheel and extra buttons
        const toolkit::MouseButton which = button == Button1   ? toolkit::MouseButton::Left
                                           : button == Button2 ? toolkit::MouseButton::Middle
                                                               : toolkit::MouseButton::Right;
        return toolkit::ButtonEvent{{event.xbutton.x, event.xbutton.y}, which, event.type == ButtonPress};
    }
    case LeaveNotify:
        if (event.xcrossing.mode != NotifyNormal || event.xcrossing.detail == NotifyInferior) return std::nullopt;
        return toolkit::PointerLeaveEvent{};
    case ClientMessage: {
        if (event.xclient.message_type != atoms.wmProtocols || event.xclient.format != 32) return std::nullopt;
        const auto protocol = static_cast<Atom>(event.xclient.data.l[0]);
        if (protocol == atoms.wmDeleteWindow) return toolkit::CloseEvent{};
        if (protocol == atoms.netWmPing) x11::answerPing(*connection_, event);
        if (protocol == atoms.netWmSyncRequest) resizeSync_->requested(event.xclient);
        return std::nullopt;
    }
    case DestroyNotify:
        // Destroyed under us (not by closeWindow): nothing is left to present to.
        presenter_.reset();
        window_ = None;
        destroyedByOther_ = true;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<toolkit::Event> X11Backend::waitEvent() {
    // The toolkit has painted whatever the last event asked for.
    if (resizeSync_ != nullptr) resizeSync_->settle();
    XEvent event{};
    while (window_ != None && connection_->nextEvent(event)) {
        if (auto translated = translate(event)) return translated;
    }
    return std::nullopt;
}

void X11Backend::present(const graphics::Surface& frame, graphics::RectI changed) {
    if (presenter_ == nullptr) return;
    const unsigned long serial = nextSerial();
    presenter_->present(frame, changed);
    framePresented(frame.size(), changed, serial);
}

unsigned long X11Backend::nextSerial() const {
    return connection_->isLost() ? 0 : NextRequest(connection_->display());
}

graphics::Surface& X11Backend::beginFrame(graphics::SizeI size) {
    graphics::Surface* last = drawing_;
    const bool lastInPresenter = drawingInPresenter_;
    graphics::Surface* image = presenter_ != nullptr ? presenter_->beginFrame(size) : nullptr;
    drawing_ = image != nullptr ? image : &toolkit::Backend::beginFrame(size);
    drawingInPresenter_ = image != nullptr;
    if (drawingInPresenter_ && !lastInPresenter) {
        // From our own frame into the image: the last frame's pixels come along when the size
        // is the same, as the caller draws only what changed.
        if (last != nullptr && last->size() == size && !size.isEmpty())
            std::copy_n(last->row(0), last->pixels().size(), drawing_->row(0));
        releaseDefaultFrame();
    }
    return *drawing_;
}

void X11Backend::endFrame(graphics::RectI changed) {
    if (!drawingInPresenter_) {
        toolkit::Backend::endFrame(changed);
        return;
    }
    if (presenter_ == nullptr || changed.isEmpty()) return;
    const unsigned long serial = nextSerial();
    presenter_->endFrame(changed);
    framePresented(drawing_->size(), changed, serial);
}

void X11Backend::framePresented(graphics::SizeI size, graphics::RectI changed, unsigned long serial) {
    const graphics::RectI frame{0, 0, size.width, size.height};
    if (!frame.isEmpty() && changed.intersected(frame) == frame) wholeFrameSerial_ = serial;
    if (size != frameSize_) {
        frameSize_ = size;
        fillBeyondFrame({0, 0, clientSize_.width, clientSize_.height});
    }
    resizeSync_->presented(size);
}

void X11Backend::showError(const std::string& title, const std::string& message) {
    x11::MessageBox(*connection_, window_, title, message).run(&errorBox_);
}

std::optional<graphics::RectI> X11Backend::clientOnScreen() const {
    if (window_ == None || connection_->isLost()) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    if (XTranslateCoordinates(connection_->display(), window_, connection_->root(), 0, 0, &x, &y, &child) == 0)
        return std::nullopt;
    return graphics::RectI{x, y, clientSize_.width, clientSize_.height};
}

void X11Backend::dismissError() {
    if (errorBox_ == None || connection_->isLost()) return;
    // The box's own loop ends on the close request a window manager would send it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = errorBox_;
    close.xclient.message_type = connection_->atoms().wmProtocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(connection_->atoms().wmDeleteWindow);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection_->display(), errorBox_, False, NoEventMask, &close);
    XFlush(connection_->display());
}

void X11Backend::closeWindow() {
    if (window_ == None) return;
    presenter_.reset();
    resizeSync_.reset();
    if (!connection_->isLost()) {
        XDestroyWindow(connection_->display(), window_);
        XFlush(connection_->display());
    }
    Connection::forgetTopLevel(window_);
    window_ = None;
}

std::optional<std::string> X11Backend::failure() const {
    if (connection_->isLost()) {
        return connection_->program() + ": lost the connection to the X server " + connection_->name();
    }
    if (destroyedByOther_) {
        return connection_->program() + ": the window was destroyed by another client of the X server " +
               connection_->name();
    }
    return std::nullopt;
}

void X11Backend::fillBeyondFrame(graphics::RectI exposed) {
    // A window larger than the frame (beyond the surface's largest size, or kept at a smaller
    // one when a larger frame could not be had) gets the form's background there, from the
    // server, instead of undefined pixels.
    if (presenter_ == nullptr) return;
    const int frameWidth = std::min(clientSize_.width, frameSize_.width);
    const int frameHeight = std::min(clientSize_.height, frameSize_.height);
    const graphics::RectI right{frameWidth, 0, clientSize_.width - frameWidth, clientSize_.height};
    const graphics::RectI below{0, frameHeight, frameWidth, clientSize_.height - frameHeight};
    presenter_->fill(exposed.intersected(right), background_);
    presenter_->fill(exposed.intersected(below), background_);
}

std::unique_ptr<toolkit::Backend> makeX11Backend(const X11Options& options) {
    return std::make_unique<X11Backend>(Connection::open(options.identity.name), options);
}

} // namespace backends
