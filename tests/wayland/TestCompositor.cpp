/*
 * Starts a test desktop with a compositor on it and talks to that compositor through two paths the
 * desktop gives in its notes. Commands are written to one, and the record is read from the other.
 * Both command and picture rely on waitFor, which alone reads the record, so they share one
 * position in it: a line one call has taken is not matched by a later one, and is found only in
 * lines().
 */
#include "TestCompositor.h"

#include "graphics/Png.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace waylandtest {

TestCompositor::TestCompositor(const std::vector<std::string>& options) {
    std::vector<std::string> all{std::string("--test-compositor=") + WAYLAND_TEST_COMPOSITOR};
    for (const std::string& o : options) all.push_back("--test-compositor-arg=" + o);
    desktop_ = std::make_unique<testsupport::Desktop>(all);
    runtimeDir_ = desktop_->value("XDG_RUNTIME_DIR");
    std::string record, control;
    for (const std::string& note : desktop_->notes()) {
        // The lengths cut off count the trailing space, 23 characters here and 24 below, which
        // leaves the bare path. Without its note a path stays empty and its open fails.
        if (note.rfind("test-compositor-record ", 0) == 0) record = note.substr(23);
        if (note.rfind("test-compositor-control ", 0) == 0) control = note.substr(24);
    }
    record_ = open(record.c_str(), O_RDONLY | O_CLOEXEC);
    control_ = open(control.c_str(), O_WRONLY | O_CLOEXEC);
    if (record_ < 0 || control_ < 0) throw std::runtime_error("the test desktop named no test compositor");
}

TestCompositor::~TestCompositor() {
    if (control_ >= 0) close(control_);
    if (record_ >= 0) close(record_);
    desktop_.reset();
}

std::map<std::string, std::optional<std::string>> TestCompositor::clientEnvironment() const {
    return desktop_->waylandClientEnvironment();
}

void TestCompositor::command(const std::string& line) {
    const std::string text = line + "\nsync\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(control_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("the test compositor's control is gone");
        done += static_cast<std::size_t>(n);
    }
    if (!waitFor("synced")) throw std::runtime_error("the test compositor did not answer: " + line);
}

std::optional<std::vector<std::string>> TestCompositor::waitFor(const std::string& pattern, testsupport::Millis limit) {
    const std::regex re(pattern);
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The record grows as the compositor writes it: whole lines as they come.
        char chunk[4096];
        ssize_t n = 0;
        while ((n = read(record_, chunk, sizeof chunk)) > 0) unread_.append(chunk, static_cast<std::size_t>(n));
        // A match leaves the lines after it in unread_ for the next call. A line without its
        // newline waits there too: of "a\nsyn", "a" is taken and "syn" stays.
        for (std::size_t end; (end = unread_.find('\n')) != std::string::npos;) {
            lines_.push_back(unread_.substr(0, end));
            unread_.erase(0, end + 1);
            std::smatch m;
            if (std::regex_match(lines_.back(), m, re)) return std::vector<std::string>(m.begin(), m.end());
        }
        // Checked after reading, so even a limit of zero looks once at what is already recorded.
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(testsupport::Millis(2));
    }
}

std::optional<graphics::Surface> TestCompositor::picture(const std::string& surface) {
    const std::string path = runtimeDir_ + "/picture.png";
    command("dump " + path + (surface.empty() ? "" : " " + surface));
    return graphics::readPngFile(path);
}

} // namespace waylandtest
