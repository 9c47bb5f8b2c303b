#pragma once

#include "XTestSupport.h"

#include "graphics/Surface.h"

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace waylandtest {

// The compositor for tests (tests/wayland/compositor) on a private test desktop
// (tests/support/test-desktop --test-compositor): it shows nothing, records what its clients
// send and takes commands (see its main.cpp).
class TestCompositor {
public:
    // `options`: more of its options (--scale=2, --outputs=2, --without=wp_viewporter, ...).
    explicit TestCompositor(const std::vector<std::string>& options = {});
    ~TestCompositor();
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;

    // WAYLAND_DISPLAY and XDG_RUNTIME_DIR set, DISPLAY unset.
    [[nodiscard]] std::map<std::string, std::optional<std::string>> clientEnvironment() const;
    [[nodiscard]] const std::string& runtimeDir() const { return runtimeDir_; }

    // A command, answered once it has been carried out (the compositor's "sync").
    void command(const std::string& line);
    // Reads recorded lines until one matches `pattern` (the whole line) and returns its
    // groups (the whole line first); every line read is kept in lines(). Nullopt if none
    // comes within the generous limit.
    std::optional<std::vector<std::string>> waitFor(const std::string& pattern,
                                                    testsupport::Millis limit = testsupport::Millis(20000));
    [[nodiscard]] const std::vector<std::string>& lines() const { return lines_; }
    // The window's last buffer (or that of the toplevel `surface`, the record's number for
    // it), as the compositor dumps it.
    std::optional<graphics::Surface> picture(const std::string& surface = {});

private:
    std::unique_ptr<testsupport::Desktop> desktop_;
    std::string runtimeDir_;
    std::vector<std::string> lines_;
    std::string unread_;    // of the record, after the last whole line
    int record_ = -1;
    int control_ = -1;
};

} // namespace waylandtest
