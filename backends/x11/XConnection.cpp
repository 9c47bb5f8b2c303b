#include "backends/x11/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace backends::x11 {

namespace {

ErrorTrap* g_trap = nullptr;
bool g_untrappedReported = false;
std::string g_program = "region-demo";

// Displays and GCs whose server went away. Freeing them would speak to a dead server, so
// they are kept, reachable, until the process ends (the lists are never destroyed).
std::vector<Display*>& lostDisplays() {
    static auto* displays = new std::vector<Display*>;
    return *displays;
}

std::vector<GC>& lostGCs() {
    static auto* gcs = new std::vector<GC>;
    return *gcs;
}

std::string describeError(Display* display, const XErrorEvent& error) {
    char text[160] = {};
    XGetErrorText(display, error.error_code, text, sizeof text);
    char where[96] = {};
    std::snprintf(where, sizeof where, " (request %u.%u, resource 0x%lx)", error.request_code, error.minor_code,
                  error.resourceid);
    return std::string(text) + where;
}

// The global I/O error handler only has to return quietly; the per-display exit handler
// records the loss and lets Xlib return to us.
int quietIoError(Display*) { return 0; }

#ifndef REGION_DEMO_HAVE_IO_ERROR_EXIT_HANDLER
// Older Xlib ends the process when this returns, so say why and leave without running
// destructors that would speak to the dead server.
int fatalIoError(Display* display) {
    std::fprintf(stderr, "%s: lost the connection to the X server %s\n", g_program.c_str(),
                 DisplayString(display));
    std::_Exit(1);
}
#endif

} // namespace

int handleXError(Display* display, XErrorEvent* error) {
    if (g_trap != nullptr) {
        if (!g_trap->first_) g_trap->first_ = describeError(display, *error);
        return 0;
    }
    if (!g_untrappedReported) {
        g_untrappedReported = true;
        std::fprintf(stderr, "%s: X error: %s\n", g_program.c_str(), describeError(display, *error).c_str());
    }
    return 0;
}

std::unique_ptr<Connection> Connection::open(const std::string& program) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') {
        throw std::runtime_error(program + ": no X display (DISPLAY is not set); run it on a desktop "
                                 "session, or under Xvfb: xvfb-run -a " + program);
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        throw std::runtime_error(program + ": cannot open X display \"" + env +
                                 "\" (DISPLAY); is the server running? Without one, run it under "
                                 "Xvfb: xvfb-run -a " + program);
    }
    return std::unique_ptr<Connection>(new Connection(display, program));
}

Connection::Connection(Display* display, std::string program)
    : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, DefaultScreen(display))),
      name_(DisplayString(display)), program_(std::move(program)) {
    g_program = program_;
    XSetErrorHandler(handleXError);
#ifdef REGION_DEMO_HAVE_IO_ERROR_EXIT_HANDLER
    XSetIOErrorHandler(quietIoError);
    XSetIOErrorExitHandler(display_, onServerLost, this);
#else
    (void)quietIoError;
    XSetIOErrorHandler(fatalIoError);
#endif

    static const char* const names[] = {
        "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_NAME", "_NET_WM_ICON_NAME",
        "UTF8_STRING", "_NET_WM_PID", "_NET_WM_ICON", "_MOTIF_WM_HINTS", "_NET_REQUEST_FRAME_EXTENTS",
        "_NET_FRAME_EXTENTS", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE", "_NET_WM_STATE_MODAL",
    };
    constexpr int count = sizeof names / sizeof names[0];
    static_assert(sizeof(Atoms) == count * sizeof(Atom));
    Atom interned[count] = {};
    XInternAtoms(display_, const_cast<char**>(names), count, False, interned);
    Atom* fields[count] = {
        &atoms_.wmProtocols, &atoms_.wmDeleteWindow, &atoms_.netWmPing, &atoms_.netWmName,
        &atoms_.netWmIconName, &atoms_.utf8String, &atoms_.netWmPid, &atoms_.netWmIcon,
        &atoms_.motifWmHints, &atoms_.netRequestFrameExtents, &atoms_.netFrameExtents,
        &atoms_.netSupportingWmCheck, &atoms_.netSupported, &atoms_.netWmWindowType,
        &atoms_.netWmWindowTypeNormal, &atoms_.netWmWindowTypeDialog, &atoms_.netWmState,
        &atoms_.netWmStateModal,
    };
    for (int i = 0; i < count; ++i) *fields[i] = interned[i];
}

Connection::~Connection() {
    if (lost_) {
        lostDisplays().push_back(display_);
        return;
    }
    XCloseDisplay(display_);
}

void Connection::releaseGC(GC gc) {
    if (gc == nullptr) return;
    if (lost_) lostGCs().push_back(gc);
    else XFreeGC(display_, gc);
}

void Connection::onServerLost(Display*, void* self) {
    static_cast<Connection*>(self)->lost_ = true;
}

void Connection::waitReadable(int timeoutMs) const {
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    while (poll(&fd, 1, timeoutMs) < 0 && errno == EINTR) {}
}

bool Connection::nextEvent(XEvent& event) {
    // Xlib never blocks here: we wait on the socket ourselves, so that a server that goes
    // away is noticed by a non-blocking read and the loop can end.
    while (!lost_) {
        if (XPending(display_) > 0) {
            XNextEvent(display_, &event);
            return true;
        }
        if (lost_) break;
        waitReadable(-1);
    }
    return false;
}

bool Connection::waitForEvent(XEvent& event, Bool (*predicate)(Display*, XEvent*, XPointer), XPointer arg,
                              int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!lost_) {
        if (XCheckIfEvent(display_, &event, predicate, arg)) return true;
        if (lost_) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        waitReadable(static_cast<int>(left));
    }
    return false;
}

std::optional<std::vector<long>> Connection::cardinals(Window w, Atom property, Atom type) const {
    if (lost_) return std::nullopt;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, w, property, 0, 1L << 16, False, type, &actualType,
                                          &format, &count, &after, &data);
    std::optional<std::vector<long>> result;
    if (status == Success && actualType == type && format == 32 && data != nullptr) {
        const auto* values = reinterpret_cast<const long*>(data);
        result.emplace(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return result;
}

Window Connection::windowManager() const {
    // EWMH: the root names a check window, which names itself; a stale id from a manager
    // that has gone fails the second test (the trap keeps a BadWindow quiet).
    const auto onRoot = cardinals(root_, atoms_.netSupportingWmCheck, XA_WINDOW);
    if (!onRoot || onRoot->empty()) return None;
    const auto check = static_cast<Window>((*onRoot)[0]);
    ErrorTrap trap(*this);
    const auto onCheck = cardinals(check, atoms_.netSupportingWmCheck, XA_WINDOW);
    (void)trap.check();
    if (!onCheck || onCheck->empty() || static_cast<Window>((*onCheck)[0]) != check) return None;
    return check;
}

bool Connection::wmSupports(Atom hint) const {
    const auto supported = cardinals(root_, atoms_.netSupported, XA_ATOM);
    if (!supported) return false;
    for (long a : *supported) {
        if (static_cast<Atom>(a) == hint) return true;
    }
    return false;
}

ErrorTrap::ErrorTrap(const Connection& connection) : connection_(connection), outer_(g_trap) {
    // Errors of requests sent before the trap belong to whoever sent them.
    if (!connection_.isLost()) XSync(connection_.display(), False);
    g_trap = this;
}

ErrorTrap::~ErrorTrap() {
    if (!connection_.isLost()) XSync(connection_.display(), False);
    g_trap = outer_;
}

std::optional<std::string> ErrorTrap::check() {
    if (!connection_.isLost()) XSync(connection_.display(), False);
    if (connection_.isLost() && !first_) return std::string("the X server went away");
    return first_;
}

void Connection::setTopLevelIdentity(Window w, const std::string& title, Atom windowType) const {
    std::vector<char> bytes(title.begin(), title.end());
    bytes.push_back('\0');
    char* list[] = {bytes.data()};
    XTextProperty name{};
    // Plain ASCII goes as STRING, which every manager reads; anything else as UTF8_STRING.
    const bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool made = ascii ? XStringListToTextProperty(list, 1, &name) != 0
                            : Xutf8TextListToTextProperty(display_, list, 1, XUTF8StringStyle, &name) == Success;
    if (made) {
        XSetWMName(display_, w, &name);
        XSetWMIconName(display_, w, &name);
        XFree(name.value);
    }
    const auto* utf8 = reinterpret_cast<const unsigned char*>(title.data());
    const int length = static_cast<int>(std::min<std::size_t>(title.size(), INT_MAX / 4));
    XChangeProperty(display_, w, atoms_.netWmName, atoms_.utf8String, 8, PropModeReplace, utf8, length);
    XChangeProperty(display_, w, atoms_.netWmIconName, atoms_.utf8String, 8, PropModeReplace, utf8, length);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    XSetWMHints(display_, w, &hints);
    Atom protocols[] = {atoms_.wmDeleteWindow, atoms_.netWmPing};
    XSetWMProtocols(display_, w, protocols, 2);

    // Format 32 properties travel as arrays of long in Xlib, whatever long's width.
    const long type = static_cast<long>(windowType);
    XChangeProperty(display_, w, atoms_.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display_, w, atoms_.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

} // namespace backends::x11
