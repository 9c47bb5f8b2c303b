#include "backends/x11/XMessageBox.h"

#include "backends/x11/XPresenter.h"
#include "backends/x11/XTopLevel.h"

#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/MessageBoxView.h"

#include <X11/keysym.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>
#include <cstring>
#include <vector>

namespace backends::x11 {

namespace {

struct Target { Window box; Window owner; Atom protocols; };

Bool ours(Display*, XEvent* event, XPointer arg) {
    const auto* target = reinterpret_cast<const Target*>(arg);
    const Window w = event->xany.window;
    if (w == target->box) return True;
    if (event->type == ClientMessage && event->xclient.message_type == target->protocols) return True;
    if (w != target->owner) return False;
    switch (event->type) {
    case MotionNotify: case ButtonPress: case ButtonRelease: case KeyPress: case KeyRelease:
    case EnterNotify: case LeaveNotify:
        return True;
    default:
        return False;
    }
}

} // namespace

MessageBox::MessageBox(Connection& connection, Window owner, toolkit::ProgramIdentity identity, std::string title,
                       std::string message, graphics::DeviceScale scale)
    : connection_(connection), owner_(owner), identity_(std::move(identity)), title_(std::move(title)),
      message_(std::move(message)), scale_(scale) {}

graphics::PointI MessageBox::place(graphics::SizeI size) const {
    // Centred on the owner, then moved wholly onto the owner's monitor (the one holding the
    // owner's centre, else the primary one): a box centred on a huge owner could open far
    // off the screen, and a modal box no one can see leaves the program looking hung.
    const std::vector<graphics::RectI> monitors = connection_.monitors();
    graphics::RectI monitor = monitors.front();
    graphics::PointI at = centredOn(monitor, size);
    XWindowAttributes attributes{};
    int ownerX = 0, ownerY = 0;
    Window child = None;
    ErrorTrap trap(connection_);  // an owner already gone is no error of ours
    bool found = false;
    connection_.send([&](Display* display) {
        found = owner_ != None && XGetWindowAttributes(display, owner_, &attributes) != 0;
    });
    connection_.send([&](Display* display) {
        found = found && XTranslateCoordinates(display, owner_, connection_.root(), 0, 0, &ownerX, &ownerY, &child) != 0;
    });
    if (found) {
        const long centreX = ownerX + attributes.width / 2L, centreY = ownerY + attributes.height / 2L;
        for (const graphics::RectI& m : monitors) {
            if (centreX >= m.x && centreX < m.right() && centreY >= m.y && centreY < m.bottom()) {
                monitor = m;
                break;
            }
        }
        at = {static_cast<int>(std::clamp<long>(centreX - size.width / 2, INT_MIN / 2, INT_MAX / 2)),
              static_cast<int>(std::clamp<long>(centreY - size.height / 2, INT_MIN / 2, INT_MAX / 2))};
    }
    at.x = std::max(std::min(at.x, monitor.right() - size.width), monitor.x);
    at.y = std::max(std::min(at.y, monitor.bottom() - size.height), monitor.y);
    return at;
}

// The box's face, text and button, laid out once for its message; its window's size in
// device pixels.
struct BoxLayout {
    BoxLayout(const std::string& message, graphics::DeviceScale at)
        : view(message), scale(at), size(at.toDevice(view.size())) {}
    toolkit::MessageBoxView view;
    graphics::DeviceScale scale;
    graphics::SizeI size;
};

namespace {

// The box's window, unmapped, with what a modal dialog of `owner` tells the manager.
Window createWindow(Connection& connection, Window owner, const std::string& title, graphics::RectI area) {
    XSetWindowAttributes set{};
    set.background_pixmap = None;
    set.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask;
    Window box = None;
    connection.send([&](Display* display) {
        box = XCreateWindow(display, connection.root(), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixmap | CWEventMask, &set);
    });
    setTopLevelIdentity(connection, box, title, connection.atoms().netWmWindowTypeDialog);
    setNormalHints(connection, box, {area.x, area.y}, area.size(), true);
    setModalFor(connection, box, owner);
    return box;
}

} // namespace

bool MessageBox::run(Window* shown) {
    if (connection_.isLost()) return false;
    const BoxLayout layout(message_, scale_);
    const graphics::PointI at = place(layout.size);
    const Window box = createWindow(connection_, owner_, title_, {at.x, at.y, layout.size.width, layout.size.height});
    if (box == None) return false;   // the server went
    setApplicationIdentity(connection_, box, identity_.name, identity_.appId, {});

    // The same conversion as the owner's pixels; its visual was accepted when the owner opened.
    std::optional<Presenter> presenter;
    try {
        presenter.emplace(connection_, box, true);
    } catch (const std::exception&) {
        connection_.send([&](Display* display) { XDestroyWindow(display, box); });
        throw;
    }
    connection_.send([&](Display* display) { XMapRaised(display, box); });
    if (shown != nullptr) *shown = box;
    const bool ownerClosed = loop(box, layout, *presenter);
    if (shown != nullptr) *shown = None;
    presenter.reset();
    connection_.send([&](Display* display) {
        XDestroyWindow(display, box);
        XSync(display, False);  // gone from the screen before the caller goes on
    });
    return ownerClosed;
}

// The box while it is up: its window, its look, what it is shown through, and whether OK is
// held down.
struct MessageBox::Shown {
    Window box;
    const BoxLayout& layout;
    Presenter& presenter;
    bool managed;   // a window manager gives the box the focus
    bool pressed = false;
    bool ownerClosed = false;
    // Not now: drawn at the server's word that it has read the last put (frameReadyAfter).
    void repaint() {
        toolkit::Frame* frame = presenter.beginFrame(layout.view.size(), layout.scale);
        if (frame == nullptr) return;
        layout.view.paint(frame->pixels, pressed, layout.scale);
        presenter.endFrame(frame->pixels.bounds());
    }
};

bool MessageBox::loop(Window box, const BoxLayout& layout, Presenter& presenter) {
    Shown shown{box, layout, presenter, connection_.windowManager() != None};
    Target target{box, owner_, connection_.atoms().wmProtocols};
    bool done = false;
    while (!done && !connection_.isLost()) {
        XEvent event{};
        if (connection_.waitForEvent(event, ours, reinterpret_cast<XPointer>(&target), -1)) done = handle(event, shown);
    }
    return shown.ownerClosed;
}

bool MessageBox::handle(XEvent& event, Shown& shown) {
    if (event.type == ClientMessage) {
        const Atoms& atoms = connection_.atoms();
        const auto what = static_cast<Atom>(event.xclient.data.l[0]);
        if (what == atoms.netWmPing) answerPing(connection_, event);
        if (what != atoms.wmDeleteWindow) return false;
        // The owner's close takes the box down and is honoured next.
        shown.ownerClosed = event.xclient.window == owner_;
        return shown.ownerClosed || event.xclient.window == shown.box;
    }
    if (event.xany.window != shown.box) return false;  // input to the owner while the box is up
    const auto onButton = [&](int x, int y) { return shown.layout.view.onButton({x, y}, shown.layout.scale); };
    switch (event.type) {
    case MapNotify:
        if (!shown.managed) {
            ErrorTrap trap(connection_);
            connection_.send([&](Display* display) { XSetInputFocus(display, shown.box, RevertToParent, CurrentTime); });
        }
        return false;
    case Expose:
        if (event.xexpose.count == 0) shown.repaint();
        return false;
    case ButtonPress:
        if (event.xbutton.button == Button1 && onButton(event.xbutton.x, event.xbutton.y)) {
            shown.pressed = true;
            shown.repaint();
        }
        return false;
    case ButtonRelease:
        if (event.xbutton.button != Button1 || !shown.pressed) return false;
        shown.pressed = false;
        if (onButton(event.xbutton.x, event.xbutton.y)) return true;
        shown.repaint();
        return false;
    case KeyPress: {
        const KeySym key = XLookupKeysym(&event.xkey, 0);
        return key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space;
    }
    default:
        if (shown.presenter.frameReadyAfter(event)) shown.repaint();
        return false;
    }
}
} // namespace backends::x11
