#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What every test of a program in a window shares: its processes and their private desktop.
namespace testsupport {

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
    // A command of the launcher's ("pointer 10 20", "resize 300 250"...), answered once it has
    // been carried out: "" when it has, the launcher's error otherwise.
    std::string command(const std::string& line, Millis limit = Millis(30000));

private:
    // Reads the launcher's lines until one starts with one of `answers`: that line, or nullopt.
    std::optional<std::string> awaitLine(const std::vector<std::string>& answers, Millis limit);

    std::unique_ptr<Process> launcher_;
    Environment environment_;
    std::map<std::string, pid_t> pids_;
    std::map<std::string, int> exited_;
    std::vector<std::string> notes_;
};

// Resident memory of a process in KiB, from /proc.
long residentKiB(pid_t pid);
// The most it ever held (VmHWM), in KiB; -1 if unknown.
long peakResidentKiB(pid_t pid);

} // namespace testsupport
