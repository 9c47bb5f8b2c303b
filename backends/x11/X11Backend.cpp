#include "backends/x11/X11BackendImpl.h"

#include "backends/x11/XMessageBox.h"
#include "backends/x11/XTopLevel.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace backends {

namespace {

using x11::Connection;
using x11::ErrorTrap;

constexpr long kEventMask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                            ButtonReleaseMask | LeaveWindowMask | PropertyChangeMask | FocusChangeMask | KeyPressMask;

} // namespace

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

void X11Backend::createWindow(const toolkit::WindowOptions& options, graphics::PointI position, graphics::SizeI client) {
    XSetWindowAttributes attributes{};
    // No background until the presenter knows the visual's pixel for the form's colour.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = kEventMask;
    resizeSync_ = std::make_unique<x11::ResizeSync>(*connection_);
    {
        ErrorTrap trap(*connection_);
        connection_->send([&](Display* display) {
            window_ = XCreateWindow(display, connection_->root(), position.x, position.y,
                                    static_cast<unsigned>(client.width), static_cast<unsigned>(client.height), 0,
                                    CopyFromParent, InputOutput, CopyFromParent,
                                    CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
        });
        setHints(options, position, client);
        if (const auto error = trap.check()) {
            destroyWindow(window_);
            window_ = None;
            throw std::runtime_error(connection_->program() + ": cannot create the window on " +
                                     connection_->name() + ": " + *error);
        }
    }
    try {
        presenter_ = std::make_unique<x11::Presenter>(*connection_, window_, options_.useShm);
    } catch (const std::exception&) {
        destroyWindow(window_);
        window_ = None;
        throw;
    }
    Connection::adoptTopLevel(window_);
}

int scaleFromGdkScale(const char* value) {
    if (value == nullptr || *value < '1' || *value > '8' || value[1] != '\0') return 1;
    return *value - '0';
}

void X11Backend::openWindow(const toolkit::WindowOptions& options) {
    if (window_ != None || connection_->isLost()) return;
    scale_ = options_.scale > 0 ? options_.scale : scaleFromGdkScale(std::getenv("GDK_SCALE"));
    // Device pixels from here on: the window is the client size times the scale, and centred
    // by its outer size in them.
    const graphics::SizeI device = graphics::DeviceScale::integer(scale_).toDevice(options.clientSize);
    const graphics::SizeI client{std::clamp(device.width, 1, graphics::Surface::kMaxDimension),
                                 std::clamp(device.height, 1, graphics::Surface::kMaxDimension)};
    const bool centred = options.placement == toolkit::WindowPlacement::CentreOnScreen;
    // The primary monitor: on a desktop of several it opens on one, not across the seam.
    const graphics::RectI monitor = centred ? connection_->monitors().front() : graphics::RectI{};
    managed_ = connection_->windowManager() != None;
    graphics::PointI position = centred ? x11::centredOn(monitor, client) : options.designPosition;
    createWindow(options, position, client);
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
        connection_->send([&](Display* display) { XMoveWindow(display, window_, position.x, position.y); });
        x11::setNormalHints(*connection_, window_, position, client, !options.resizable);
    }
    clientSize_ = client;
    connection_->send([&](Display* display) {
        XMapWindow(display, window_);
        XFlush(display);
    });
}

unsigned long X11Backend::nextSerial() const {
    return connection_->isLost() ? 0 : connection_->nextRequest();
}

toolkit::Frame* X11Backend::beginFrame(graphics::SizeI size) {
    if (presenter_ == nullptr) return nullptr;
    return presenter_->beginFrame(size, graphics::DeviceScale::integer(scale_));
}

void X11Backend::endFrame(graphics::RectI damage) {
    if (presenter_ == nullptr) return;
    const unsigned long serial = nextSerial();
    const graphics::SizeI size = presenter_->drawingSize();
    presenter_->endFrame(damage);
    if (!damage.isEmpty() && !size.isEmpty()) framePresented(size, damage, serial);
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

void X11Backend::showError(const std::string& title, const std::string& message) {
    // A close asked for already is handed out next: no box to come and go before it.
    if (closeAsked_) return;
    closeAsked_ = x11::MessageBox(*connection_, window_, options_.identity, title, message,
                                  graphics::DeviceScale::integer(scale_)).run(&errorBox_);
}

std::optional<graphics::RectI> X11Backend::clientOnScreen() const {
    if (window_ == None) return std::nullopt;
    int x = 0, y = 0;
    Window child = None;
    bool translated = false;
    connection_->send([&](Display* display) {
        translated = XTranslateCoordinates(display, window_, connection_->root(), 0, 0, &x, &y, &child) != 0;
    });
    if (!translated) return std::nullopt;
    // In the X screen's pixels, where screen readers and window managers measure the pointer.
    return graphics::RectI{x, y, clientSize_.width, clientSize_.height};
}

void X11Backend::dismissError() {
    if (errorBox_ == None) return;
    // The box's own loop ends on the close request a window manager would send it.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = errorBox_;
    close.xclient.message_type = connection_->atoms().wmProtocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(connection_->atoms().wmDeleteWindow);
    close.xclient.data.l[1] = CurrentTime;
    connection_->send([&](Display* display) {
        XSendEvent(display, errorBox_, False, NoEventMask, &close);
        XFlush(display);
    });
}

void X11Backend::destroyWindow(Window window) {
    connection_->send([&](Display* display) { XDestroyWindow(display, window); });
}

void X11Backend::dropWindow() {
    presenter_.reset();
    window_ = None;
}

void X11Backend::closeWindow() {
    if (window_ == None) return;
    const Window window = window_;
    dropWindow();
    resizeSync_.reset();
    destroyWindow(window);
    connection_->send([](Display* display) { XFlush(display); });
    Connection::forgetTopLevel(window);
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

std::unique_ptr<toolkit::Backend> makeX11Backend(const X11Options& options) {
    return std::make_unique<X11Backend>(Connection::open(options.identity.name, options.displayOrigin), options);
}

} // namespace backends
