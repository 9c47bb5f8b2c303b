/*
 * Starts a private X server, talks to it over Xlib, feeds it input through XTest and records the
 * order in which a window's events come. Protocol errors are swallowed by a handler that Client
 * installs, so a query on a window that has just gone fails without ending the test.
 * PlacementWatch has a connection and a thread of its own; its events pass to the asking thread
 * through a list under a mutex, and the verdict is drawn from the list's order, not from clock
 * times.
 */
#include "XTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace x11test {

using testsupport::Desktop;
using testsupport::Millis;
using testsupport::Process;
using testsupport::waitUntil;

namespace {

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

XServer::XServer(bool withWindowManager, const std::string& screen, const std::vector<std::string>& extra)
    : managed_(withWindowManager) {
    std::vector<std::string> options = {"--x11", "--screen=" + screen};
    if (withWindowManager) options.emplace_back("--wm");
    for (const std::string& e : extra) options.push_back("--xvfb-arg=" + e);
    desktop_ = std::make_unique<Desktop>(options);
    display_ = desktop_->value("DISPLAY");
}

XServer::~XServer() = default;

// ignoreErrors does not cover a lost connection: a Client still open on this server meets Xlib's
// I/O error handling at its next request, which by default exits the process.
void XServer::killServer() { desktop_->kill("xvfb", SIGKILL); }

Client::Client(const std::string& display) {
    XSetErrorHandler(ignoreErrors);
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open " + display);
}

Client::~Client() { XCloseDisplay(display_); }

std::unique_ptr<Client> clientOfDisplay(const char* tool) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        std::fprintf(stderr, "%s: DISPLAY is not set\n", tool);
        return nullptr;
    }
    return std::make_unique<Client>(display);
}

Atom Client::atom(const char* name) const { return XInternAtom(display_, name, False); }

std::optional<Property> Client::property(Window w, const char* name) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 4 MiB are read and the rest is left out. A window
    // without the property still yields Success; type None tells that case apart.
    if (XGetWindowProperty(display_, w, atom(name), 0, 1L << 20, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success || type == None) {
        if (data != nullptr) XFree(data);
        return std::nullopt;
    }
    Property p;
    char* typeName = XGetAtomName(display_, type);
    p.type = typeName != nullptr ? typeName : "";
    if (typeName != nullptr) XFree(typeName);
    p.format = format;
    // Xlib hands out format 32 as an array of long, 8 bytes each on 64-bit Linux, so reading it as
    // 32-bit integers would take the halves for values. Format 16 leaves both items and bytes
    // empty.
    if (format == 32) {
        const auto* values = reinterpret_cast<const long*>(data);
        p.items.assign(values, values + count);
    } else if (format == 8) {
        p.bytes.assign(reinterpret_cast<const char*>(data), count);
    }
    XFree(data);
    return p;
}

namespace {

// Depth first, a window before its children: under a manager the program's window sits inside a
// frame, below the root's own children. XQueryTree lists siblings from the bottom of the stack up,
// so the lowest match wins.
std::optional<Window> search(Client& client, Window w, const std::function<bool(Window)>& match) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(client.display(), w, &attributes) != 0 && attributes.map_state == IsViewable &&
        match(w)) {
        return w;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(client.display(), w, &root, &parent, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) found = search(client, children[i], match);
    if (children != nullptr) XFree(children);
    return found;
}

} // namespace

std::optional<Window> Client::findWindow(pid_t pid, Millis limit) {
    std::optional<Window> found;
    waitUntil([&] {
        found = search(*this, root(), [&](Window w) {
            const auto p = property(w, "_NET_WM_PID");
            const auto type = property(w, "_NET_WM_WINDOW_TYPE");
            // No type, or an empty one, counts as normal; of several types the first decides. This
            // keeps menus and tooltips that declare their type from being taken for the process's
            // main window.
            const bool normal = !type || type->items.empty() ||
                                static_cast<Atom>(type->items[0]) == atom("_NET_WM_WINDOW_TYPE_NORMAL");
            return p && p->items.size() == 1 && p->items[0] == pid && normal;
        });
        return found.has_value();
    }, limit, Millis(10));
    return found;
}

std::optional<Window> Client::findTransientFor(Window owner, const std::vector<Window>& except) {
    return search(*this, root(), [&](Window w) {
        Window of = None;
        return XGetTransientForHint(display_, w, &of) != 0 && of == owner &&
               std::find(except.begin(), except.end(), w) == except.end();
    });
}

// The attributes' own x and y are relative to the parent, which under a manager is usually its
// frame, so the position comes from translating the window's origin to the root.
Client::Geometry Client::geometry(Window w) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, w, &attributes);
    Geometry g{0, 0, attributes.width, attributes.height};
    Window child = None;
    XTranslateCoordinates(display_, w, root(), 0, 0, &g.x, &g.y, &child);
    return g;
}

std::vector<std::uint32_t> Client::capture(Window w, int x, int y, int width, int height) const {
    std::vector<std::uint32_t> pixels;
    XImage* image = XGetImage(display_, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    // XGetImage fails when the rectangle reaches outside the window or the screen, and the caller
    // then gets an empty vector, not a partial picture.
    if (image == nullptr) return pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            pixels.push_back(0xFF000000u | (static_cast<std::uint32_t>(XGetPixel(image, col, row)) & 0xFFFFFFu));
        }
    }
    XDestroyImage(image);
    // With TrueColor the value is taken as the colour itself. With other visuals it goes through
    // the colormap, each distinct value once: a 100x100 picture in three colours asks for three
    // entries, not 10000.
    if (DefaultVisual(display_, DefaultScreen(display_))->c_class == TrueColor) return pixels;
    std::map<std::uint32_t, std::uint32_t> colours;
    for (const std::uint32_t p : pixels) colours.emplace(p & 0xFFFFFFu, 0);
    std::vector<XColor> query;
    for (const auto& entry : colours) {
        XColor c{};
        c.pixel = entry.first;
        query.push_back(c);
    }
    XQueryColors(display_, DefaultColormap(display_, DefaultScreen(display_)), query.data(), static_cast<int>(query.size()));
    for (const XColor& c : query) {
        colours[static_cast<std::uint32_t>(c.pixel)] = 0xFF000000u | (static_cast<std::uint32_t>(c.red >> 8) << 16) |
                                                       (static_cast<std::uint32_t>(c.green >> 8) << 8) | (c.blue >> 8);
    }
    for (std::uint32_t& p : pixels) p = colours[p & 0xFFFFFFu];
    return pixels;
}

std::uint32_t Client::pixel(Window w, int x, int y) const {
    const auto one = capture(w, x, y, 1, 1);
    // 0 cannot be mistaken for black: captured pixels carry 0xFF in the top byte, so black is
    // 0xFF000000.
    return one.empty() ? 0 : one[0];
}

void Client::movePointer(Window w, int x, int y, bool sync) {
    // XTest takes root coordinates, so the window's position is asked for anew at each move, in
    // case it has moved since.
    const Geometry g = geometry(w);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), g.x + x, g.y + y, CurrentTime);
    if (sync) XSync(display_, False);
    else XFlush(display_);
}

void Client::button(int number, bool press) {
    XTestFakeButtonEvent(display_, static_cast<unsigned>(number), press ? True : False, CurrentTime);
    XSync(display_, False);
}

void Client::key(const char* keysymName, const char* heldKeysymName) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    const KeyCode held = heldKeysymName != nullptr ? XKeysymToKeycode(display_, XStringToKeysym(heldKeysymName)) : 0;
    // The held key goes down first and up last, so the tapped key arrives with the modifier's
    // state: Control_L with c gives Control_L down, c down, c up, Control_L up. Keycode 0 means no
    // held key.
    if (held != 0) XTestFakeKeyEvent(display_, held, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (held != 0) XTestFakeKeyEvent(display_, held, False, CurrentTime);
    XSync(display_, False);
}

void Client::sendProtocol(Window w, const char* protocol) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom(protocol));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &event);
    XSync(display_, False);
}

// A request to the manager: the event names w but goes to the root with the two substructure
// masks, where a manager listens. data.l has five slots, so data may hold at most five values.
void Client::sendToRoot(Window w, const char* messageType, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom(messageType);
    event.xclient.format = 32;
    int i = 0;
    for (long d : data) event.xclient.data.l[i++] = d;
    XSendEvent(display_, root(), False, SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XSync(display_, False);
}

// Under a manager the request is redirected to it, and it decides on the size. XSync proves that
// the server has the request, not that the window has its new size.
void Client::resize(Window w, int width, int height) {
    XResizeWindow(display_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

void Client::coverAndUncover() {
    const Window cover = XCreateSimpleWindow(display_, root(), 0, 0, 800, 600, 0, 0, 0);
    XSetWindowAttributes a{};
    // Without override_redirect a manager would frame and place the cover itself; it has to be set
    // before the map.
    a.override_redirect = True;
    XChangeWindowAttributes(display_, cover, CWOverrideRedirect, &a);
    XMapRaised(display_, cover);
    XDestroyWindow(display_, cover);
}

// The atoms are interned and the root selected before the thread starts, since the thread then has
// the connection to itself. The sync makes sure that a window created after this constructor
// returns is reported.
PlacementWatch::PlacementWatch(const std::string& display)
    : client_(std::make_unique<Client>(display)), marker_(client_->atom("_REGION_DEMO_TEST_WATCHED")),
      request_(client_->atom("_NET_REQUEST_FRAME_EXTENTS")), hints_(client_->atom("WM_NORMAL_HINTS")),
      extents_(client_->atom("_NET_FRAME_EXTENTS")) {
    XSelectInput(client_->display(), client_->root(), SubstructureNotifyMask);
    client_->sync();
    thread_ = std::jthread([this](const std::stop_token& stop) { watch(stop); });
}

PlacementWatch::~PlacementWatch() { finish(); }

void PlacementWatch::finish() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void PlacementWatch::watch(const std::stop_token& stop) {
    Display* display = client_->display();
    for (;;) {
        if (stop.stop_requested()) {
            // What the server sent before now is in the queue after this round trip.
            client_->sync();
            if (XPending(display) == 0) break;
        } else if (XPending(display) == 0) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        XEvent event{};
        XNextEvent(display, &event);
        if (event.type == CreateNotify && event.xcreatewindow.parent == client_->root()) {
            // Where this request is in the server's order shows as the marker's change.
            const Window w = event.xcreatewindow.window;
            // Once a manager has put the window into a frame, the root's selection no longer
            // reports its map, so the window's own structure events are needed as well.
            XSelectInput(display, w, PropertyChangeMask | StructureNotifyMask);
            const unsigned char none = 0;
            XChangeProperty(display, w, marker_, XA_CARDINAL, 8, PropModeReplace, &none, 1);
            // An answer the manager gave before then shows no more.
            const bool answered = client_->property(w, "_NET_FRAME_EXTENTS").has_value();
            // This lock ends with the block, before mutex_ is taken again below. The window is
            // entered here before its creation joins events_, so a reader who sees its map also
            // sees this entry.
            const std::lock_guard lock(mutex_);
            if (answered) answeredBeforeWatch_.insert(w);
        }
        const std::lock_guard lock(mutex_);
        events_.push_back(event);
    }
    client_.reset();
}

// Tells from the order of the events whether the frame extents came before the window was last
// placed; empty when the events cannot tell. Say the request is event 2, the marker 3, hints 4 and
// 8, the map 10: placed ends as 8, so extents at 5 give true and extents at 9 give false.
std::optional<bool> PlacementWatch::extentsInTime(Window window, Millis limit) {
    std::vector<XEvent> seen;
    auto index = [&](std::size_t from, const std::function<bool(const XEvent&)>& match) -> std::optional<std::size_t> {
        for (std::size_t i = from; i < seen.size(); ++i) {
            if (match(seen[i])) return i;
        }
        return std::nullopt;
    };
    auto changed = [&](Atom property) {
        return [=](const XEvent& e) { return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property; };
    };
    auto mapped = [&] { return index(0, [&](const XEvent& e) { return e.type == MapNotify && e.xmap.window == window; }); };
    if (!waitUntil([&] {
            // Read before the copy: if the thread is already joined, the copy holds all the events
            // there will be, and waiting longer for the map is pointless.
            const bool watching = thread_.joinable();
            const std::lock_guard lock(mutex_);
            seen = events_;
            return mapped().has_value() || !watching;
        }, limit) || !mapped()) {
        return std::nullopt;
    }
    // The client asks for the extents right after it made the window, often before the watch
    // has it; the hints it sets once its wait is over come after, and last before it maps.
    const auto watched = index(0, changed(marker_));
    const bool asked = index(0, [&](const XEvent& e) {
        return e.type == ClientMessage && e.xclient.window == window && e.xclient.message_type == request_;
    }).has_value();
    if (!watched || !asked) return std::nullopt;
    // The hints are set once as the window is made and again once the wait is over: the
    // place is the last set before the map.
    std::optional<std::size_t> placed;
    for (std::size_t i = *watched; i < *mapped(); ++i) {
        if (changed(hints_)(seen[i])) placed = i;
    }
    if (!placed) return std::nullopt;
    const auto answered = index(*watched, changed(extents_));
    const std::lock_guard lock(mutex_);
    return answeredBeforeWatch_.count(window) > 0 || (answered && *answered < *placed);
}

int sharedSegmentsOf(const Process& process) { return static_cast<int>(sharedSegmentIdsOf(process).size()); }

// Process ids are reused, so the creator alone is not enough: a segment made at 1000 by an earlier
// process with the same id is left out when this one started at 1200. An unreadable table gives an
// empty list.
std::vector<int> sharedSegmentIdsOf(const Process& process) {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the header
    std::vector<int> ids;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        // A segment's ctime is when it was made (or last set, which no program here does).
        long key = 0, id = 0, perms = 0, size = 0, creator = 0, lastUser = 0, attached = 0, uid = 0, gid = 0,
             creatorUid = 0, creatorGid = 0, attachedAt = 0, detachedAt = 0, made = 0;
        if (fields >> key >> id >> perms >> size >> creator >> lastUser >> attached >> uid >> gid >> creatorUid >>
                creatorGid >> attachedAt >> detachedAt >> made &&
            creator == process.pid() && made >= process.startedAt()) {
            ids.push_back(static_cast<int>(id));
        }
    }
    return ids;
}

} // namespace x11test
