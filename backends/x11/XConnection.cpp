#include "backends/x11/XConnection.h"

#include "toolkit/Quoted.h"

#include <X11/Xatom.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace backends::x11 {

namespace {

ErrorTrap* g_trap = nullptr;
bool g_untrappedReported = false;
std::string g_program;   // the connection's, for the process-wide handlers
// Our top-level windows: another client may destroy them at any moment, and requests already
// on their way then fail; the DestroyNotify that follows says so in one line of our own.
std::vector<XID> g_topLevels;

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

// Whether a server listens on the local socket of `name` (":N", ":N.S", "unix:N"), or nullopt
// where the name says the display is elsewhere (TCP, launchd paths) and no answer is ours to give.
std::optional<bool> localServerListens(const std::string& name) {
    std::string number;
    if (name.rfind(':', 0) == 0) number = name.substr(1);
    else if (name.rfind("unix:", 0) == 0) number = name.substr(5);
    else return std::nullopt;
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 6) {
        return std::nullopt;
    }
    const std::string path = "/tmp/.X11-unix/X" + number;
    // Linux servers listen on an abstract socket as well as on the file; either will do.
    for (const bool abstract : {true, false}) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::nullopt;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::size_t offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.data(), path.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
        const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        close(fd);
        if (connected) return true;
    }
    return false;
}

// Whether the process has fewer than `needed` descriptors left to open: a connection that
// failed for want of one (the socket, the authority file Xlib reads, our catching of its
// stderr) says nothing of the server, which may still be there and willing.
bool outOfDescriptors(int needed = 1) {
    std::vector<int> opened;
    bool out = false;
    while (static_cast<int>(opened.size()) < needed) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            out = errno == EMFILE || errno == ENFILE;
            break;
        }
        opened.push_back(fd);
    }
    for (const int fd : opened) ::close(fd);
    return out;
}

// Runs XOpenDisplay with stderr caught: Xlib prints the server's reason for a refusal there
// itself, and the user is to get one line from us that includes it. `noDescriptor` tells
// whether it failed with no descriptor left, judged while its catching still holds its own.
Display* openDisplayCatchingReason(std::string& reason, bool& noDescriptor) {
    std::FILE* caught = std::tmpfile();
    const int saved = caught != nullptr ? dup(STDERR_FILENO) : -1;
    if (saved < 0) {
        if (caught != nullptr) std::fclose(caught);
        Display* display = XOpenDisplay(nullptr);
        noDescriptor = display == nullptr && outOfDescriptors();
        return display;
    }
    std::fflush(stderr);
    dup2(fileno(caught), STDERR_FILENO);
    Display* display = XOpenDisplay(nullptr);
    noDescriptor = display == nullptr && outOfDescriptors();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::rewind(caught);
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, caught)) > 0 && reason.size() < 2048) reason.append(buffer, n);
    std::fclose(caught);
    // One line: Xlib's own line breaks become spaces, its "Xlib: " prefixes go.
    for (char& c : reason) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    for (std::size_t at; (at = reason.find("Xlib: ")) != std::string::npos;) reason.erase(at, 6);
    const auto first = reason.find_first_not_of(' ');
    reason = first == std::string::npos ? std::string() : reason.substr(first, reason.find_last_not_of(' ') - first + 1);
    return display;
}

} // namespace

void Connection::adoptTopLevel(Window window) { g_topLevels.push_back(window); }

void Connection::forgetTopLevel(Window window) { std::erase(g_topLevels, window); }

int handleXError(Display* display, XErrorEvent* error) {
    for (ErrorTrap* trap = g_trap; trap != nullptr; trap = trap->outer_) {
        if (error->serial < trap->firstSerial_) continue;
        if (!trap->first_) trap->first_ = describeError(display, *error);
        return 0;
    }
    const bool ownWindowGone = (error->error_code == BadWindow || error->error_code == BadDrawable) &&
                               std::find(g_topLevels.begin(), g_topLevels.end(), error->resourceid) != g_topLevels.end();
    if (!ownWindowGone && !g_untrappedReported) {
        g_untrappedReported = true;
        std::fprintf(stderr, "%s: X error: %s\n", g_program.c_str(), describeError(display, *error).c_str());
    }
    return 0;
}

std::unique_ptr<Connection> Connection::open(const std::string& program, const std::string& origin) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') {
        throw std::runtime_error(program + ": no X display (DISPLAY is not set); run it on a desktop session, or "
                                 "on Xvfb, a virtual X server where nothing is visible: xvfb-run -a " + program +
                                 " (from the package xvfb)");
    }
    if (const auto problem = loadXLibraries()) throw std::runtime_error(program + ": cannot use X11: " + *problem);
    std::string reason;
    constexpr int kDescriptorsToConnect = 4;
    bool noDescriptor = outOfDescriptors(kDescriptorsToConnect);
    Display* display = noDescriptor ? nullptr : openDisplayCatchingReason(reason, noDescriptor);
    if (display == nullptr) {
        const std::string head = program + ": cannot open X display " + toolkit::quoted(env) + " (" + origin + ")";
        if (noDescriptor) {
            rlimit limit{};
            const std::string most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                         ? " (the limit, ulimit -n, is " + std::to_string(limit.rlim_cur) + ")"
                                         : "";
            throw std::runtime_error(head + ": too many open files" + most);
        }
        const std::string said = reason.empty() ? "" : ": " + reason;
        const std::optional<bool> listens = localServerListens(env);
        if (listens == false) {
            throw std::runtime_error(head + ": no X server listens there; without one, run it under Xvfb: "
                                     "xvfb-run -a " + program);
        }
        if (listens == true) {
            throw std::runtime_error(head + ": the server refused the connection" + said +
                                     " (check XAUTHORITY and the server's access control)");
        }
        throw std::runtime_error(head + said + "; without an X server, run it under Xvfb: xvfb-run -a " + program);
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
        "_NET_WM_SYNC_REQUEST", "_NET_WM_SYNC_REQUEST_COUNTER",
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
        &atoms_.netWmStateModal, &atoms_.netWmSyncRequest, &atoms_.netWmSyncRequestCounter,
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
    short revents = 0;
    // Events the caller left in the queue (the owner's, while a box waits for its own) are
    // not new: only those read while the source was served.
    const int before = XEventsQueued(display_, QueuedAlready);
    toolkit::waitWithSource(ConnectionNumber(display_), waitSource_, timeoutMs, revents, toolkit::SourceTurn::Source,
                            [&] { return XEventsQueued(display_, QueuedAlready) > before; });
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
        if (timeoutMs < 0) {
            waitReadable(-1);
            continue;
        }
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

std::vector<graphics::RectI> Connection::monitors() const {
    const graphics::RectI whole{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    std::vector<graphics::RectI> found;
    std::size_t primary = 0;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!lost_ && XRRQueryExtension(display_, &eventBase, &errorBase) && XRRQueryVersion(display_, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5)) && !lost_) {
        int count = 0;
        if (XRRMonitorInfo* info = XRRGetMonitors(display_, root_, True, &count); info != nullptr) {
            for (int i = 0; i < count; ++i) {
                const graphics::RectI r = graphics::RectI{info[i].x, info[i].y, info[i].width, info[i].height}.intersected(whole);
                if (r.isEmpty()) continue;
                if (info[i].primary) primary = found.size();
                found.push_back(r);
            }
            XRRFreeMonitors(info);
        }
    }
    if (found.empty()) return {whole};
    std::swap(found[0], found[primary]);
    return found;
}

bool Connection::wmSupports(Atom hint) const {
    const auto supported = cardinals(root_, atoms_.netSupported, XA_ATOM);
    if (!supported) return false;
    for (long a : *supported) {
        if (static_cast<Atom>(a) == hint) return true;
    }
    return false;
}

namespace {

void sync(Display* display) { XSync(display, False); }

} // namespace

// Errors of requests sent before the trap belong to whoever sent them: told apart by their
// serial, not by waiting for the server to answer everything before the trap (a round trip).
ErrorTrap::ErrorTrap(const Connection& connection)
    : connection_(connection), outer_(g_trap), firstSerial_(connection.nextRequest()), unchecked_(firstSerial_) {
    g_trap = this;
}

ErrorTrap::~ErrorTrap() {
    // The errors of what was sent since the last check are the trap's too: heard out before it
    // goes; where nothing was sent since, there is nothing to wait for.
    if (connection_.nextRequest() != unchecked_) connection_.send(sync);
    g_trap = outer_;
}

std::optional<std::string> ErrorTrap::check() {
    connection_.send(sync);
    unchecked_ = connection_.nextRequest();
    if (connection_.isLost() && !first_) return std::string("the X server went away");
    return first_;
}

} // namespace backends::x11
