/*
 * Runs child processes for tests and, through one launcher child, a whole private desktop. A
 * Process redirects the child's three standard streams, gathers stdout in a buffer that the line
 * readers consume, and keeps the exit status once the child is reaped. Desktop speaks a line
 * protocol over such a Process: its constructor reads settings until "ready", after which a
 * request writes one line and reads on until its answer. Exits reported along the way are
 * remembered, so a later request for that part still finds them.
 */
#include "support/Processes.h"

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

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Stops at end of file or when nothing is waiting. The descriptor must be non-blocking, or the
// last read would hang while the child lives.
void readAvailable(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return;
        into.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace

// The condition is tested before the clock, so it is tried at least once even with a zero limit,
// and once more after the last sleep.
bool waitUntil(const std::function<bool()>& done, Millis limit, Millis step) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env) {
    int in[2], out[2];
    // Standard error goes to a file in memory, not a pipe: a chatty child (a protocol log) is
    // never stopped by a full pipe that the test reads only when it asks.
    const int err = memfd_create("stderr", MFD_CLOEXEC);
    // Close-on-exec keeps these descriptors out of other children, where a stray copy would hold
    // back end of file. The copies dup2 makes on 0, 1 and 2 lose the flag and survive the exec.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || pipe2(out, O_CLOEXEC) != 0 || err < 0) {
        throw std::runtime_error("pipe failed");
    }
    // What would reach the desktop the tests run in (a compositor, a session bus) is not
    // inherited: a test names every window system its process may use.
    static const std::set<std::string> kNotInherited = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_RUNTIME_DIR",
                                                        "REGION_DEMO_BACKEND", "DBUS_SESSION_BUS_ADDRESS",
                                                        "AT_SPI_BUS_ADDRESS"};
    std::vector<std::string> environment;
    // A name present in `env` is skipped here whether or not it has a value: with one it is added
    // below, with nullopt it stays out of the child altogether.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (env.count(name) == 0 && kNotInherited.count(name) == 0) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (value) environment.push_back(std::string(name).append("=").append(*value));
    }
    // These pointers refer to the strings in `argv` and `environment`, which must not change
    // before the exec. Building them ahead of the fork leaves the child no vectors to grow.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    startedAt_ = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch()).count());
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that crashed
        dup2(in[1], 0);
        dup2(out[1], 1);
        dup2(err, 2);
        execvpe(args[0], args.data(), envp.data());
        // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers that
        // the fork copied from the test; 127 is the shell's code for a command not found.
        _exit(127);
    }
    // The parent drops its copies of the child's ends; holding the write end of stdout would mean
    // never seeing end of file there.
    close(in[1]);
    close(out[1]);
    in_ = in[0];
    out_ = out[0];
    err_ = err;
    fcntl(out_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
    // No status means the child has not been reaped yet, so it is killed and waited for, leaving
    // no zombie behind.
    if (!status_) {
        kill(SIGKILL);
        waitExit(Millis(5000));
    }
    closeInput();
    close(out_);
    close(err_);
}

bool Process::send(const std::string& text) {
    std::size_t done = 0;
    // A socket may take only part of the text, so the loop goes on from `done`. The result is
    // false once the input is closed or the write fails.
    while (in_ >= 0 && done < text.size()) {
        const ssize_t n = ::send(in_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return in_ >= 0;
}

void Process::closeInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void Process::pump(Millis limit) {
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(limit.count())) > 0) readAvailable(out_, outBuffer_);
}

// The buffer is searched before the time is checked, so a line already received is returned even
// with no time left. With "a\nbc" buffered it returns "a" and leaves "bc" until its newline
// arrives.
std::optional<std::string> Process::readLine(Millis limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const std::size_t end = outBuffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = outBuffer_.substr(0, end);
            outBuffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pump(std::min(left, Millis(50)));
    }
}

// Lines that do not match are consumed and lost to later readers. One deadline covers all of them,
// each read getting only what is left.
std::optional<std::string> Process::waitForLine(const std::string& prefix, Millis limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = readLine(left);
        if (!line) return std::nullopt;
        if (line->rfind(prefix, 0) == 0) return line;
    }
}

std::string Process::errors() {
    char buffer[4096];
    for (;;) {
        // The child's stderr shares this descriptor's file offset, so a plain read would move the
        // place where the child writes next. pread leaves it alone, and the length already
        // buffered serves as the position.
        const ssize_t n = pread(err_, buffer, sizeof buffer, static_cast<off_t>(errBuffer_.size()));
        if (n <= 0) break;
        errBuffer_.append(buffer, static_cast<std::size_t>(n));
    }
    return errBuffer_;
}

std::optional<int> Process::waitExit(Millis limit) {
    if (status_) return status_;
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // A child ended by SIGKILL (9) gives 137, as in a shell.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Collects what was written between the last pump and the exit, so that readLine still
            // finds it afterwards.
            readAvailable(out_, outBuffer_);
            return status_;
        }
        if (Clock::now() > deadline) return std::nullopt;
        // Draining stdout while waiting lets a child blocked on a full pipe go on and exit.
        pump(Millis(2));
    }
}

void Process::kill(int signal) {
    // Once reaped, the number may belong to another process, and a pid of -1 would signal every
    // process it may reach.
    if (!status_ && pid_ > 0) ::kill(pid_, signal);
}

Desktop::Desktop(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {TEST_DESKTOP};
    argv.insert(argv.end(), options.begin(), options.end());
    launcher_ = std::make_unique<Process>(argv, Environment{});
    for (;;) {
        // Each part has a bound of its own in the launcher; this one only catches a launcher
        // that hangs.
        const auto line = launcher_->readLine(Millis(120000));
        if (!line) {
            // Ending the launcher first makes the error text in the exception complete as far as
            // the launcher's own output goes.
            launcher_->kill(SIGKILL);
            launcher_->waitExit();
            throw std::runtime_error("the test desktop did not start: " + launcher_->errors());
        }
        if (*line == "ready") break;
        std::istringstream words(*line);
        std::string kind, name, value;
        words >> kind >> name;
        // The value is the rest of the line after the blanks, so it may contain spaces itself.
        std::getline(words >> std::ws, value);
        if (kind == "set") {
            environment_[name] = value;
        } else if (kind == "unset") {
            // The empty entry keeps the variable from programs started with this environment;
            // unsetenv also removes it from the test's own process.
            environment_[name] = std::nullopt;
            unsetenv(name.c_str());
        } else if (kind == "pid") {
            pids_[name] = static_cast<pid_t>(std::stol(value));
        } else {
            notes_.push_back(*line);
        }
    }
}

Desktop::~Desktop() {
    // Its input closing ends it and every part; a launcher that does not is killed, and its
    // parts die with it.
    launcher_->closeInput();
    // If the time runs out, destroying `launcher_` afterwards sends the SIGKILL.
    launcher_->waitExit(Millis(15000));
}

std::string Desktop::value(const std::string& name) const {
    const auto found = environment_.find(name);
    return found == environment_.end() || !found->second ? std::string() : *found->second;
}

Desktop::Environment Desktop::waylandClientEnvironment() const {
    Environment env = environment_;
    for (const char* name : {"DISPLAY", "WAYLAND_SOCKET", "REGION_DEMO_BACKEND"}) env[name] = std::nullopt;
    return env;
}

pid_t Desktop::pid(const std::string& part) const {
    const auto found = pids_.find(part);
    return found == pids_.end() ? -1 : found->second;
}

std::optional<std::string> Desktop::awaitLine(const std::vector<std::string>& answers, Millis limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        const auto line = left.count() > 0 ? launcher_->readLine(left) : std::nullopt;
        if (!line) return std::nullopt;
        std::istringstream words(*line);
        std::string kind, name;
        int code = 0;
        // Every line read is checked for an exit, not just the awaited one; "exited weston 0"
        // stores 0 for weston. Other lines that match no answer are dropped.
        if (words >> kind >> name >> code && kind == "exited") exited_[name] = code;
        for (const std::string& a : answers)
            if (line->rfind(a, 0) == 0) return line;
    }
}

std::optional<int> Desktop::kill(const std::string& part, int signal, Millis limit) {
    // A part already known to have ended gets no signal; its recorded code is returned at once.
    if (exited_.count(part) == 0) launcher_->send("kill " + part + " " + std::to_string(signal) + "\n");
    const auto deadline = Clock::now() + limit;
    while (exited_.count(part) == 0) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        // The space after the name keeps a part whose name merely begins with this one from
        // matching.
        if (left.count() <= 0 || !awaitLine({"exited " + part + " "}, left)) return std::nullopt;
    }
    return exited_[part];
}

std::string Desktop::command(const std::string& line, Millis limit) {
    launcher_->send(line + "\n");
    const auto answer = awaitLine({"done", "error"}, limit);
    if (!answer) return "no answer to \"" + line + "\"";
    return answer->rfind("done", 0) == 0 ? std::string() : *answer;
}

namespace {

// One "Name:   N kB" line of /proc/<pid>/status, or -1.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the padding and stops at the unit: "VmRSS:   5120 kB" gives 5120. A process
        // that is gone has no file to read, which ends in -1.
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return -1;
}

} // namespace

long residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS:"); }
long peakResidentKiB(pid_t pid) { return statusKiB(pid, "VmHWM:"); }

} // namespace testsupport
