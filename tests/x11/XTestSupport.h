#pragma once

#include "support/Processes.h"

#include <X11/Xlib.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace x11test {

// A private X server on a free display (Xvfb -nolisten tcp -noreset -displayfd, from the
// test desktop), optionally with openbox managing it. Never the user's display.
class XServer {
public:
    // `extra`: more of Xvfb's options (a default visual class, an authorisation file).
    explicit XServer(bool withWindowManager, const std::string& screen = "1024x768x24",
                     const std::vector<std::string>& extra = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] bool managed() const { return managed_; }
    [[nodiscard]] pid_t serverPid() const { return desktop_->pid("xvfb"); }
    // Kills the server and waits until it is gone.
    void killServer();

private:
    std::unique_ptr<testsupport::Desktop> desktop_;
    std::string display_;
    bool managed_ = false;
};

struct Property {
    std::string type;
    int format = 0;
    std::vector<long> items;   // format 32: as Xlib hands them, one long each
    std::string bytes;         // format 8
};

// A test's own connection to the private server: reads what the program put there and
// drives the pointer and keyboard through XTest.
class Client {
public:
    explicit Client(const std::string& display);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    [[nodiscard]] Display* display() const { return display_; }
    [[nodiscard]] Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const;

    // The viewable top-level client window whose _NET_WM_PID is `pid` (searched below
    // the manager's frames too), waiting for it.
    std::optional<Window> findWindow(pid_t pid, testsupport::Millis limit = testsupport::Millis(30000));
    // A viewable window transient for `owner`, other than those in `except`; no waiting.
    std::optional<Window> findTransientFor(Window owner, const std::vector<Window>& except);
    std::optional<Property> property(Window w, const char* name) const;

    struct Geometry { int x = 0, y = 0, width = 0, height = 0; };  // x, y: on the root
    Geometry geometry(Window w) const;
    // Client-area pixels as 0xFFRRGGBB, row-major: on a TrueColor display the pixel values as
    // they are (a 16-bit one's stay 5-6-5), on a colour-mapped one the colours they stand for.
    std::vector<std::uint32_t> capture(Window w, int x, int y, int width, int height) const;
    std::uint32_t pixel(Window w, int x, int y) const;

    void movePointer(Window w, int x, int y, bool sync = true);
    void button(int number, bool press);
    // Presses and releases the key that carries the keysym in the server's keymap, with the
    // one of `heldKeysymName` (Control_L) held around it if given.
    void key(const char* keysymName, const char* heldKeysymName = nullptr);
    void sendProtocol(Window w, const char* protocol);
    void sendToRoot(Window w, const char* messageType, std::initializer_list<long> data);
    void resize(Window w, int width, int height);
    // Maps a window over the whole screen and takes it away again: everything below is exposed.
    void coverAndUncover();
    void sync() const { XSync(display_, False); }

private:
    Display* display_ = nullptr;
};

// For a tool run from the command line: a client of $DISPLAY; nullptr, with a line on stderr
// that names `tool`, when DISPLAY is not set.
std::unique_ptr<Client> clientOfDisplay(const char* tool);

// Whether the window manager's frame extents reached a new top-level window before its client
// placed it for the last time (the WM_NORMAL_HINTS it sets after asking for the extents): a
// client that waits only so long for them centres a window without them when the manager is
// late. Watched from before the window exists, in the order the server saw things; made before
// the client starts.
class PlacementWatch {
public:
    explicit PlacementWatch(const std::string& display);
    ~PlacementWatch();
    PlacementWatch(const PlacementWatch&) = delete;
    PlacementWatch& operator=(const PlacementWatch&) = delete;

    // Stops watching and closes its connection, keeping what it saw: once the window is mapped,
    // and before anything kills the server (the connection would end the test's process).
    void finish();
    // Once `window` is mapped: true if the extents came in time, false if they came after;
    // nullopt if the watch could not see it (it began watching the window too late, or the
    // window never asked for the extents or never mapped within `limit`).
    std::optional<bool> extentsInTime(Window window, testsupport::Millis limit = testsupport::Millis(15000));

private:
    void watch(const std::stop_token& stop);

    std::unique_ptr<Client> client_;
    Atom marker_, request_, hints_, extents_;
    std::mutex mutex_;
    std::vector<XEvent> events_;
    std::set<Window> answeredBeforeWatch_;
    std::jthread thread_;   // the only user of client_ once started
};

// System V shared memory segments that `process` created and that still exist: made by its
// pid since it started. Not those of an earlier process that had the same pid: a segment a
// killed program left behind stays until the machine restarts, and pids come round again.
int sharedSegmentsOf(const testsupport::Process& process);
// The ids of those segments, in the system's order.
std::vector<int> sharedSegmentIdsOf(const testsupport::Process& process);

} // namespace x11test
