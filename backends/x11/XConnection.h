#pragma once

#include "backends/x11/XLibraries.h"
#include "graphics/Geometry.h"
#include "toolkit/Backend.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace backends::x11 {

// The atoms the backend speaks, interned in one round trip.
struct Atoms {
    Atom wmProtocols, wmDeleteWindow, netWmPing, netWmName, netWmIconName, utf8String,
        netWmPid, netWmIcon, motifWmHints, netRequestFrameExtents, netFrameExtents,
        netSupportingWmCheck, netSupported, netWmWindowType, netWmWindowTypeNormal,
        netWmWindowTypeDialog, netWmState, netWmStateModal, netWmSyncRequest, netWmSyncRequestCounter;
};

// One connection to an X server. Owns the Display; installs the process's X error and
// I/O error handling. Once the server has gone (isLost()), no X call may be made on it
// again, not even XCloseDisplay in the destructor: the Display is then left behind. The
// connection enforces that itself: the Display is reached only through send(), which runs
// nothing once the server has gone.
class Connection {
public:
    // Throws std::runtime_error with one line (no display, or unreachable, and how to run
    // the program under Xvfb). `program` prefixes messages; `origin` is how they name where
    // $DISPLAY's value came from (an option that set it).
    static std::unique_ptr<Connection> open(const std::string& program, const std::string& origin = "DISPLAY");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs `requests` with the Display and returns true while the server is there; once it
    // has gone, runs nothing and returns false. A loss met within one batch of requests ends
    // the batches after it.
    template <class Requests>
    bool send(Requests&& requests) const {
        if (lost_) return false;
        std::forward<Requests>(requests)(display_);
        return true;
    }
    // What the Display says of itself without asking the server.
    [[nodiscard]] Visual* defaultVisual() const { return DefaultVisual(display_, screen_); }
    [[nodiscard]] unsigned defaultDepth() const { return static_cast<unsigned>(DefaultDepth(display_, screen_)); }
    [[nodiscard]] Colormap defaultColormap() const { return DefaultColormap(display_, screen_); }
    [[nodiscard]] unsigned long nextRequest() const { return NextRequest(display_); }
    [[nodiscard]] unsigned long lastRequestProcessed() const { return LastKnownRequestProcessed(display_); }
    [[nodiscard]] int fd() const { return ConnectionNumber(display_); }
    [[nodiscard]] int screen() const { return screen_; }
    [[nodiscard]] Window root() const { return root_; }
    [[nodiscard]] const Atoms& atoms() const { return atoms_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const std::string& program() const { return program_; }
    [[nodiscard]] bool isLost() const { return lost_; }
    // Frees `gc` while the server is there; after its loss, freeing would be an X call, so
    // the GC is kept (reachable) until the process ends, like the Display.
    void releaseGC(GC gc);
    // A top-level window of ours, from its creation until we destroy it: errors about it
    // after another client destroyed it are expected and not reported as X errors.
    static void adoptTopLevel(Window window);
    static void forgetTopLevel(Window window);

    // Blocks until an event is queued and takes it; false once the server is gone.
    bool nextEvent(XEvent& event);
    // Waits at most `timeoutMs` (< 0: no limit) for an event matching `predicate` and takes
    // it, leaving the others queued; false on timeout or when the server is gone.
    bool waitForEvent(XEvent& event, Bool (*predicate)(Display*, XEvent*, XPointer), XPointer arg,
                      int timeoutMs);
    // Blocks until the connection has something to read, or `timeoutMs` (< 0: forever).
    // The wait source, if any, is served in the same wait.
    void waitReadable(int timeoutMs) const;
    void setWaitSource(toolkit::WaitSource* source) { waitSource_ = source; }
    // Serves the wait source if a wait put it off for the server's input (toolkit::serveOwed):
    // once the event it was put off for is handled and painted.
    void serveOwedSource() const { toolkit::serveOwed(waitSource_); }

    // The EWMH window manager's check window, or None without such a manager.
    [[nodiscard]] Window windowManager() const;
    [[nodiscard]] bool wmSupports(Atom hint) const;

    // The monitors RandR names, in root coordinates and clipped to the screen, the primary
    // one first; the whole screen alone where the server names none (RandR before 1.5).
    [[nodiscard]] std::vector<graphics::RectI> monitors() const;

    // A 32-bit property as the array of `long` that Xlib hands over (64-bit on LP64).
    [[nodiscard]] std::optional<std::vector<long>> cardinals(Window w, Atom property, Atom type) const;

private:
    Connection(Display* display, std::string program);
    static void onServerLost(Display* display, void* self);

    Display* display_;
    int screen_;
    Window root_;
    Atoms atoms_{};
    std::string name_;
    std::string program_;
    bool lost_ = false;
    toolkit::WaitSource* waitSource_ = nullptr;
};

// Collects the X errors of the requests made while it lives, so that a failing call
// (window creation, SHM attach) is reported once as one line instead of ending the
// process. Errors outside any trap are reported once per process on stderr and ignored.
class ErrorTrap {
public:
    explicit ErrorTrap(const Connection& connection);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits until the server has handled every request so far; the first error, if any.
    [[nodiscard]] std::optional<std::string> check();

private:
    friend int handleXError(Display*, XErrorEvent*);
    const Connection& connection_;
    ErrorTrap* outer_;
    unsigned long firstSerial_;   // of the first request that is the trap's
    unsigned long unchecked_;      // of the first request sent since the last check
    std::optional<std::string> first_;
};

} // namespace backends::x11
