/*
 * Runs a compositor as a child process in a runtime directory of its own, writes commands to its
 * control path and reads its answers from the child's output. The constructor has to see the ready
 * line before it opens the control path, and the destructor undoes the steps in reverse.
 * Everything read passes through waitFor, so command and picture also use up lines, which are kept
 * in lines_.
 */
#include "TestCompositorSupport.h"

#include "graphics/Png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <stdexcept>

namespace waylandtest {

TestCompositor::TestCompositor(const std::vector<std::string>& options) {
    char dir[] = "/tmp/region-demo-compositor-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
    runtimeDir_ = dir;
    chmod(dir, 0700);
    std::vector<std::string> argv{WAYLAND_TEST_COMPOSITOR, "--socket=" + socket_};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<x11test::Process>(
        argv, std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", runtimeDir_},
                                                                {"WAYLAND_DISPLAY", std::nullopt}});
    // The open below does not create the path, so it has to wait until the compositor reports that
    // it is up.
    if (!waitFor("ready .*")) throw std::runtime_error("the test compositor did not start: " + process_->errors());
    const std::string fifo = runtimeDir_ + "/" + socket_ + ".control";
    control_ = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (control_ < 0) throw std::runtime_error("cannot open " + fifo);
}

TestCompositor::~TestCompositor() {
    if (control_ >= 0) close(control_);
    process_->kill(SIGTERM);
    // The process has to be gone before its directory is removed, or it could still be using the
    // files there.
    process_->waitExit();
    process_.reset();
    std::error_code error;
    std::filesystem::remove_all(runtimeDir_, error);
}

std::map<std::string, std::optional<std::string>> TestCompositor::clientEnvironment() const {
    return {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtimeDir_}, {"DISPLAY", std::nullopt},
            {"WAYLAND_SOCKET", std::nullopt}, {"REGION_DEMO_BACKEND", std::nullopt}};
}

void TestCompositor::command(const std::string& line) {
    const std::string text = line + "\nsync\n";
    std::size_t done = 0;
    // A write may take only part of the text, so the loop goes on from done until the sync line is
    // out too.
    while (done < text.size()) {
        const ssize_t n = write(control_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("the test compositor's control is gone");
        done += static_cast<std::size_t>(n);
    }
    if (!waitFor("synced")) throw std::runtime_error("the test compositor did not answer: " + line);
}

std::optional<std::vector<std::string>> TestCompositor::waitFor(const std::string& pattern, x11test::Millis limit) {
    const std::regex re(pattern);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
        // The limit covers the whole call, not each line: with 20000 ms, a first line after 300 ms
        // leaves 19700 for the next. Less than a millisecond left rounds down to zero and ends the
        // wait.
        const auto left = std::chrono::duration_cast<x11test::Millis>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto line = process_->readLine(left);
        if (!line) return std::nullopt;
        lines_.push_back(*line);
        std::smatch m;
        if (std::regex_match(lines_.back(), m, re)) return std::vector<std::string>(m.begin(), m.end());
    }
}

std::optional<graphics::Surface> TestCompositor::picture() {
    const std::string path = runtimeDir_ + "/picture.png";
    command("dump " + path);
    return graphics::readPngFile(path);
}

} // namespace waylandtest
