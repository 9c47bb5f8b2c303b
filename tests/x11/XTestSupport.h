#pragma once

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

using Millis = std::chrono::milliseconds;

// Polls `done` until it holds or `limit` passes. The bounds are only there so that a failing
// test ends; generous, for the sanitizer build on a machine with every core busy.
bool waitUntil(const std::function<bool()>& done, Millis limit = Millis(30000), Millis step = Millis(5));

// A child process with its stdout read through a pipe and its stderr kept in memory.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The second it was started in.
    [[nodiscard]] long startedAt() const { return startedAt_; }
    // Writes to its standard input (a socket: a reader that has gone is no signal here).
    bool send(const std::string& text);
    void closeInput();
    // The next line of stdout, or nullopt after `limit`.
    std::optional<std::string> readLine(Millis limit = Millis(30000));
    // Reads stdout lines until one starts with `prefix`; returns it.
    std::optional<std::string> waitForLine(const std::string& prefix, Millis limit = Millis(30000));
    // Everything written to stderr so far (after exit: all of it), by the child and anything
    // it started; kept in a file in memory, so writing it never blocks them.
    std::string errors();
    // The exit code (or 128 + signal), or nullopt if still running after `limit`.
    std::optional<int> waitExit(Millis limit = Millis(30000));
    void kill(int signal);

private:
    void pump(Millis limit);

    pid_t pid_ = -1;
    long startedAt_ = 0;   // seconds since the epoch
    int in_ = -1, out_ = -1, err_ = -1;
    std::string outBuffer_, errBuffer_;
    std::optional<int> status_;
};

// A private desktop from tests/support/test-desktop with the parts its options ask for
// (`--x11`, `--wm`, `--weston`, `--session-bus`...: the launcher's usage lists them), each
// ready by a handshake once this is constructed, all ended with it (or with the test's
// process, however it ends). What a user's desktop sets that would reach the test's programs
// (DISPLAY, a session bus, a cursor size, REGION_DEMO_*...) is taken out of this process's
// environment when it starts.
class Desktop {
public:
    using Environment = std::map<std::string, std::optional<std::string>>;

    explicit Desktop(const std::vector<std::string>& options);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // What its programs get (WAYLAND_DISPLAY, DISPLAY, XDG_RUNTIME_DIR...).
    [[nodiscard]] const Environment& environment() const { return environment_; }
    // What a client of its Wayland compositor gets: the same without DISPLAY, WAYLAND_SOCKET
    // and REGION_DEMO_BACKEND, so that it can neither fall back to X11 nor reach another.
    [[nodiscard]] Environment waylandClientEnvironment() const;
    // One variable of it; "" if it sets none.
    [[nodiscard]] std::string value(const std::string& name) const;
    // The process of a part ("xvfb", "openbox", "weston"...), -1 if it has none.
    [[nodiscard]] pid_t pid(const std::string& part) const;
    // Its other lines ("weston-output 2097157 800x600"), in order.
    [[nodiscard]] const std::vector<std::string>& notes() const { return notes_; }
    // Signals a part and waits until it has ended: its exit code (128 + n for a signal), or
    // nullopt if it still runs after `limit`.
    std::optional<int> kill(const std::string& part, int signal, Millis limit = Millis(20000));

private:
    std::unique_ptr<Process> launcher_;
    Environment environment_;
    std::map<std::string, pid_t> pids_;
    std::map<std::string, int> exited_;
    std::vector<std::string> notes_;
};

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
    std::unique_ptr<Desktop> desktop_;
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
    std::optional<Window> findWindow(pid_t pid, Millis limit = Millis(30000));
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
    std::optional<bool> extentsInTime(Window window, Millis limit = Millis(15000));

private:
    void watch(const std::stop_token& stop);

    std::unique_ptr<Client> client_;
    Atom marker_, request_, hints_, extents_;
    std::mutex mutex_;
    std::vector<XEvent> events_;
    std::set<Window> answeredBeforeWatch_;
    std::jthread thread_;   // the only user of client_ once started
};

// Resident memory of a process in KiB, from /proc.
long residentKiB(pid_t pid);
// The most it ever held (VmHWM), in KiB; -1 if unknown.
long peakResidentKiB(pid_t pid);

// System V shared memory segments that `process` created and that still exist: made by its
// pid since it started. Not those of an earlier process that had the same pid: a segment a
// killed program left behind stays until the machine restarts, and pids come round again.
int sharedSegmentsOf(const Process& process);
// The ids of those segments, in the system's order.
std::vector<int> sharedSegmentIdsOf(const Process& process);

} // namespace x11test
