/*
 * Writes the properties from which a window manager names, frames, places and groups a window, and
 * handles two exchanges with it: asking for the frame's extents and returning a ping. Each
 * function builds its data in locals and passes the Xlib requests to the connection's send(); what
 * they share is the connection with its atoms and root window. The hints are meant to be in place
 * before the window is mapped, since that is when managers read them.
 */
#include "backends/x11/XTopLevel.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace backends::x11 {

namespace {

// Motif window manager hints: the functions the frame offers and its decorations.
constexpr long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
// Bit 1 is left out of both sets: in Motif it stands for "all" and turns the other bits into
// exceptions.
constexpr long kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8, kMwmFuncMaximize = 16,
               kMwmFuncClose = 32;
constexpr long kMwmDecorBorder = 2, kMwmDecorResizeH = 4, kMwmDecorTitle = 8, kMwmDecorMenu = 16,
               kMwmDecorMinimize = 32, kMwmDecorMaximize = 64;

// Some managers never answer a frame-extents request; the window then opens a little off centre.
constexpr int kFrameExtentsWaitMs = 500;
constexpr int kMaxFrameExtent = 1000;
constexpr int kMaxIconSide = 256;

// Carries both search keys through the predicate's single pointer argument; it lives on the stack
// of requestFrameExtents() during the wait.
struct PropertyWatch { Window window; Atom property; };

// Has the form of an Xlib event predicate. Such a predicate must not call Xlib, so it only
// compares fields of the event.
Bool isPropertyChange(Display*, XEvent* event, XPointer arg) {
    const auto* watch = reinterpret_cast<const PropertyWatch*>(arg);
    return event->type == PropertyNotify && event->xproperty.window == watch->window &&
                   event->xproperty.atom == watch->property
               ? True
               : False;
}

} // namespace

void setTopLevelIdentity(const Connection& connection, Window w, const std::string& title, Atom windowType,
                         const std::vector<Atom>& moreProtocols) {
    const Atoms& atoms = connection.atoms();
    // Xlib's list functions take mutable, null-terminated strings, hence the copy. The UTF-8
    // properties further down go by length and use the title itself.
    std::vector<char> bytes(title.begin(), title.end());
    bytes.push_back('\0');
    char* list[] = {bytes.data()};
    // Plain ASCII goes as STRING, which every manager reads; anything else as UTF8_STRING.
    const bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const auto* utf8 = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(std::min<std::size_t>(title.size(), INT_MAX / 4));
    connection.send([&](Display* display) {
        XTextProperty name{};
        // The two calls report success in opposite ways: a nonzero Status for the first, Success,
        // which is 0, for the second. If the conversion fails, WM_NAME and WM_ICON_NAME are left
        // alone and the UTF-8 names still go out.
        const bool made = ascii ? XStringListToTextProperty(list, 1, &name) != 0
                                : Xutf8TextListToTextProperty(display, list, 1, XUTF8StringStyle, &name) == Success;
        if (made) {
            XSetWMName(display, w, &name);
            XSetWMIconName(display, w, &name);
            XFree(name.value);
        }
        XChangeProperty(display, w, atoms.netWmName, atoms.utf8String, 8, PropModeReplace, utf8, length);
        XChangeProperty(display, w, atoms.netWmIconName, atoms.utf8String, 8, PropModeReplace, utf8, length);
    });

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    // XSetWMProtocols replaces the whole list, so extra protocols have to travel in the same call
    // as these two.
    std::vector<Atom> protocols{atoms.wmDeleteWindow, atoms.netWmPing};
    protocols.insert(protocols.end(), moreProtocols.begin(), moreProtocols.end());
    // Format 32 properties travel as arrays of long in Xlib, whatever long's width.
    const long type = static_cast<long>(windowType);
    // A process id means something only together with its host, which setApplicationIdentity()
    // supplies as WM_CLIENT_MACHINE.
    const long pid = static_cast<long>(getpid());
    connection.send([&](Display* display) {
        XSetWMHints(display, w, &hints);
        XSetWMProtocols(display, w, protocols.data(), static_cast<int>(protocols.size()));
        XChangeProperty(display, w, atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        XChangeProperty(display, w, atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    });
}

void setApplicationIdentity(const Connection& connection, Window w, const std::string& instance,
                            const std::string& windowClass, const std::vector<graphics::Surface>& icons) {
    std::string instanceName = instance;
    std::string className = windowClass;
    XClassHint classHint{instanceName.data(), className.data()};
    // Zeroed, and offered to gethostname() one byte short, so the name stays terminated even if it
    // is cut off.
    char host[256] = {};
    const bool named = gethostname(host, sizeof host - 1) == 0;
    connection.send([&](Display* display) {
        XSetClassHint(display, w, &classHint);
        char* hosts[] = {host};
        XTextProperty machine{};
        if (named && XStringListToTextProperty(hosts, 1, &machine) != 0) {
            XSetWMClientMachine(display, w, &machine);
            XFree(machine.value);
        }
    });

    // Format 32 properties travel as arrays of long in Xlib, whatever long's width.
    std::vector<unsigned long> icon;
    for (const graphics::Surface& image : icons) {
        // Oversized icons are skipped, not scaled. The others follow one another in a single array
        // as width, height, then pixels: a 2 x 1 image adds four entries, 2, 1 and its two pixels.
        if (image.isEmpty() || image.width() > kMaxIconSide || image.height() > kMaxIconSide) continue;
        icon.push_back(static_cast<unsigned long>(image.width()));
        icon.push_back(static_cast<unsigned long>(image.height()));
        for (const graphics::ARGB pixel : image.pixels()) icon.push_back(pixel);
    }
    // With no usable icon the property is not touched.
    if (icon.empty()) return;
    connection.send([&](Display* display) {
        XChangeProperty(display, w, connection.atoms().netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon.data()), static_cast<int>(icon.size()));
    });
}

void setNormalHints(const Connection& connection, Window w, graphics::PointI position, graphics::SizeI size,
                    bool fixedSize) {
    // On a failed allocation the window simply goes without these hints.
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    // A program-chosen place (PPosition): managers may still apply their placement policy,
    // unlike for a place the user asked for (USPosition).
    hints->flags = PPosition | PSize | PWinGravity;
    hints->x = position.x;
    hints->y = position.y;
    hints->width = size.width;
    hints->height = size.height;
    // With this gravity x and y place the frame's outer corner, not the client area: at x = 100
    // with a left border of 4, the client area starts at 104.
    hints->win_gravity = NorthWestGravity;
    if (fixedSize) {
        hints->flags |= PMinSize | PMaxSize;
        // Equal minimum and maximum leave the manager no other size to choose.
        hints->min_width = hints->max_width = size.width;
        hints->min_height = hints->max_height = size.height;
    }
    connection.send([&](Display* display) { XSetWMNormalHints(display, w, hints); });
    XFree(hints);
}

// Starts from what every window gets and adds bits per option. With only `resizable` set,
// functions are 4 + 32 + 2 = 38 and decorations 2 + 8 + 16 + 4 = 30.
void setMotifHints(const Connection& connection, Window w, const toolkit::WindowOptions& options) {
    long functions = kMwmFuncMove | kMwmFuncClose;
    long decorations = kMwmDecorBorder | kMwmDecorTitle | kMwmDecorMenu;
    if (options.resizable) {
        functions |= kMwmFuncResize;
        decorations |= kMwmDecorResizeH;
    }
    if (options.minimizeButton) {
        functions |= kMwmFuncMinimize;
        decorations |= kMwmDecorMinimize;
    }
    if (options.maximizeButton) {
        functions |= kMwmFuncMaximize;
        decorations |= kMwmDecorMaximize;
    }
    // The first element marks which of the following fields count; the last two are not marked and
    // stay 0. The same atom serves below as the property's name and its type.
    const long hints[5] = {kMwmHintsFunctions | kMwmHintsDecorations, functions, decorations, 0, 0};
    const Atom atom = connection.atoms().motifWmHints;
    connection.send([&](Display* display) {
        XChangeProperty(display, w, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
    });
}

void setModalFor(const Connection& connection, Window w, Window owner) {
    const long state = static_cast<long>(connection.atoms().netWmStateModal);
    connection.send([&](Display* display) {
        if (owner != None) XSetTransientForHint(display, w, owner);
        // Replacing drops any other state in the list, so this belongs before mapping; on a mapped
        // window EWMH has state changes requested by client message.
        XChangeProperty(display, w, connection.atoms().netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&state), 1);
    });
}

FrameExtents requestFrameExtents(Connection& connection, Window w) {
    const Atoms& atoms = connection.atoms();
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = w;
    request.xclient.message_type = atoms.netRequestFrameExtents;
    request.xclient.format = 32;
    const auto ask = [&](Display* display) {
        // The event goes to the root window with the redirect mask because the manager is the
        // client that selects it there. The flush gets it out before the wait begins.
        XSendEvent(display, connection.root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
        XFlush(display);
    };
    // A manager that does not list the request would not answer, so checking first spares the full
    // wait. PropertyNotify reaches us only if PropertyChangeMask is selected on `w`.
    if (connection.wmSupports(atoms.netRequestFrameExtents) && connection.send(ask)) {
        PropertyWatch watch{w, atoms.netFrameExtents};
        XEvent answer{};
        (void)connection.waitForEvent(answer, isPropertyChange, reinterpret_cast<XPointer>(&watch),
                                      kFrameExtentsWaitMs);
    }
    // Read whatever became of the wait, so a value already on the window is used as well.
    const auto values = connection.cardinals(w, atoms.netFrameExtents, XA_CARDINAL);
    if (!values || values->size() < 4) return {};
    // Keeps each side within 0 to 1000: -3 becomes 0 and 5000 becomes 1000. The property's order,
    // left, right, top, bottom, is also that of FrameExtents.
    auto extent = [&](std::size_t i) { return static_cast<int>(std::clamp((*values)[i], 0L, long{kMaxFrameExtent})); };
    return {extent(0), extent(1), extent(2), extent(3)};
}

graphics::PointI centredOn(graphics::RectI monitor, graphics::SizeI outer) {
    // Centred by size alone, then shifted to root coordinates: an offset of 500 on a monitor
    // starting at x = 1920 gives 2420.
    const graphics::PointI p = toolkit::centredPosition(monitor.size(), outer);
    return {monitor.x + p.x, monitor.y + p.y};
}

// Changes the caller's event in place, so its window field names the root afterwards. The
// timestamp and window id in its data go back as they came, which lets the manager match the
// answer to its ping.
void answerPing(const Connection& connection, XEvent& ping) {
    // EWMH: the ping goes back to the root window, unchanged but for the window field.
    ping.xclient.window = connection.root();
    connection.send([&](Display* display) {
        XSendEvent(display, connection.root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &ping);
        XFlush(display);
    });
}

} // namespace backends::x11
