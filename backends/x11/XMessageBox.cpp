#include "backends/x11/XMessageBox.h"

#include "backends/x11/XPresenter.h"

#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/TextEngine.h"
#include "toolkit/Utf8.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>
#include <cstring>
#include <vector>

namespace backends::x11 {

namespace {

constexpr graphics::ARGB kFace = 0xFFF0F0F0;
constexpr graphics::ARGB kText = 0xFF000000;
constexpr graphics::ARGB kButtonFace = 0xFFE1E1E1;
constexpr graphics::ARGB kButtonFacePressed = 0xFFCCE4F7;
constexpr graphics::ARGB kButtonBorder = 0xFFADADAD;
constexpr int kMargin = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMinWidth = 200;
constexpr int kMaxWidth = 900;

std::vector<std::u16string> splitLines(const std::string& text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(toolkit::utf8ToUtf16Lenient(std::string_view(text).substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

void fill(graphics::Surface& s, graphics::RectI r, graphics::ARGB c) {
    r = r.intersected(s.bounds());
    for (int y = r.y; y < r.bottom(); ++y) std::fill(s.row(y) + r.x, s.row(y) + r.right(), c);
}

void frameRect(graphics::Surface& s, graphics::RectI r, graphics::ARGB c) {
    fill(s, {r.x, r.y, r.width, 1}, c);
    fill(s, {r.x, r.bottom() - 1, r.width, 1}, c);
    fill(s, {r.x, r.y, 1, r.height}, c);
    fill(s, {r.right() - 1, r.y, 1, r.height}, c);
}

struct Target { Window box; Window owner; Atom protocols; };

graphics::PointI centredOnMonitor(graphics::RectI monitor, graphics::SizeI size) {
    return {monitor.x + (monitor.width - size.width) / 2, monitor.y + (monitor.height - size.height) / 2};
}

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

MessageBox::MessageBox(Connection& connection, Window owner, std::string title, std::string message)
    : connection_(connection), owner_(owner), title_(std::move(title)), message_(std::move(message)) {}

graphics::PointI MessageBox::place(graphics::SizeI size) const {
    // Centred on the owner, then moved wholly onto the owner's monitor (the one holding the
    // owner's centre, else the primary one): a box centred on a huge owner could open far
    // off the screen, and a modal box no one can see leaves the program looking hung.
    Display* display = connection_.display();
    const std::vector<graphics::RectI> monitors = connection_.monitors();
    graphics::RectI monitor = monitors.front();
    graphics::PointI at = centredOnMonitor(monitor, size);
    XWindowAttributes attributes{};
    int ownerX = 0, ownerY = 0;
    Window child = None;
    ErrorTrap trap(connection_);  // an owner already gone is no error of ours
    if (owner_ != None && XGetWindowAttributes(display, owner_, &attributes) != 0 && !connection_.isLost() &&
        XTranslateCoordinates(display, owner_, connection_.root(), 0, 0, &ownerX, &ownerY, &child) != 0) {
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

void MessageBox::run(Window* shown) {
    if (connection_.isLost()) return;
    Display* display = connection_.display();
    const Atoms& atoms = connection_.atoms();

    const toolkit::FontFace& font = toolkit::TextEngine::instance().face({"Liberation Sans", -12});
    const std::vector<std::u16string> lines = splitLines(message_);
    int textWidth = 0;
    for (const auto& line : lines) textWidth = std::max(textWidth, font.measure(line).width);
    const int lineHeight = std::max(font.lineHeight(), 1);
    const int width = std::clamp(textWidth + 2 * kMargin, kMinWidth, kMaxWidth);
    const int textHeight = lineHeight * static_cast<int>(lines.size());
    const int height = kMargin + textHeight + kMargin + kButtonHeight + kMargin;
    const graphics::RectI button{(width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth,
                                 kButtonHeight};

    const graphics::PointI at = place({width, height});
    const int x = at.x, y = at.y;
    if (connection_.isLost()) return;

    XSetWindowAttributes set{};
    set.background_pixmap = None;
    set.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask;
    const Window box = XCreateWindow(display, connection_.root(), x, y, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixmap | CWEventMask, &set);

    connection_.setTopLevelIdentity(box, title_, atoms.netWmWindowTypeDialog);
    if (connection_.isLost()) return;
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PPosition | PMinSize | PMaxSize | PWinGravity;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    hints->win_gravity = NorthWestGravity;
    XSetWMNormalHints(display, box, hints);
    XFree(hints);
    if (owner_ != None) XSetTransientForHint(display, box, owner_);
    const long state = static_cast<long>(atoms.netWmStateModal);
    XChangeProperty(display, box, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&state), 1);

    // The same conversion as the owner's pixels; its visual was accepted when the owner opened.
    std::optional<Presenter> presenter;
    try {
        presenter.emplace(connection_, box, true);
    } catch (const std::exception&) {
        if (!connection_.isLost()) XDestroyWindow(display, box);
        throw;
    }
    if (connection_.isLost()) return;
    XMapRaised(display, box);
    if (shown != nullptr) *shown = box;

    graphics::Surface surface(width, height, kFace);
    bool pressed = false;
    auto paint = [&] {
        fill(surface, surface.bounds(), kFace);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            font.draw(surface, surface.bounds(), {kMargin, kMargin + lineHeight * static_cast<int>(i)}, lines[i], kText);
        }
        fill(surface, button, pressed ? kButtonFacePressed : kButtonFace);
        frameRect(surface, button, pressed ? 0xFF005499 : kButtonBorder);
        const std::u16string ok = u"OK";
        const graphics::SizeI okSize = font.measure(ok);
        font.draw(surface, button, {button.x + (button.width - okSize.width) / 2, button.y + (button.height - okSize.height) / 2},
                  ok, kText);
        presenter->present(surface, surface.bounds());
    };

    Target target{box, owner_, atoms.wmProtocols};
    const bool managed = connection_.windowManager() != None;
    bool done = false;
    while (!done && !connection_.isLost()) {
        XEvent event{};
        if (!connection_.waitForEvent(event, ours, reinterpret_cast<XPointer>(&target), 1000)) continue;
        if (event.type == ClientMessage) {
            const auto what = static_cast<Atom>(event.xclient.data.l[0]);
            if (what == atoms.netWmPing && !connection_.isLost()) {
                event.xclient.window = connection_.root();
                XSendEvent(display, connection_.root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
            } else if (what == atoms.wmDeleteWindow && event.xclient.window == box) {
                done = true;
            }
            continue;
        }
        if (event.xany.window != box) continue;  // input to the owner while the box is up
        switch (event.type) {
        case MapNotify:
            if (!managed && !connection_.isLost()) {
                ErrorTrap trap(connection_);
                XSetInputFocus(display, box, RevertToParent, CurrentTime);
            }
            break;
        case Expose:
            if (event.xexpose.count == 0) paint();
            break;
        case ButtonPress:
            if (event.xbutton.button == Button1 && button.contains({event.xbutton.x, event.xbutton.y})) {
                pressed = true;
                paint();
            }
            break;
        case ButtonRelease:
            if (event.xbutton.button == Button1 && pressed) {
                pressed = false;
                if (button.contains({event.xbutton.x, event.xbutton.y})) done = true;
                else paint();
            }
            break;
        case KeyPress: {
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            if (key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space) done = true;
            break;
        }
        default:
            break;
        }
    }
    if (shown != nullptr) *shown = None;
    presenter.reset();
    if (connection_.isLost()) return;
    XDestroyWindow(display, box);
    XSync(display, False);  // gone from the screen before the caller goes on
}

} // namespace backends::x11
