#pragma once

#include "XTestSupport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace waylandtest {

// A private weston (x11 backend, pixman) nested in a private Xvfb, with its socket in a
// private XDG_RUNTIME_DIR (0700), from the test desktop: its shell has drawn and it follows
// the pointer, parked at the output's bottom-right corner. Its output is an ordinary X window:
// XTest moves over it reach Wayland clients as wl_pointer events, and reading the window back
// gives the composited picture. Never the user's session.
class Weston {
public:
    static constexpr int kWidth = 800, kHeight = 600;

    // `options`: more of the test desktop's.
    explicit Weston(const std::vector<std::string>& options = {});
    ~Weston();
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    // The environment of a client of this compositor: WAYLAND_DISPLAY and XDG_RUNTIME_DIR
    // set, DISPLAY unset, so that it cannot fall back to X11.
    [[nodiscard]] std::map<std::string, std::optional<std::string>> clientEnvironment() const;
    [[nodiscard]] const std::string& socket() const { return socket_; }
    [[nodiscard]] x11test::Client& xClient() { return *client_; }
    [[nodiscard]] Window output() const { return output_; }
    [[nodiscard]] pid_t pid() const { return desktop_->pid("weston"); }
    // Signals weston and waits until it has ended.
    void kill(int signal);

    // The output's pixels as 0xFFRRGGBB, row-major, kWidth x kHeight.
    [[nodiscard]] std::vector<std::uint32_t> capture() const;
    // The same once weston has written a repaint whole (see wholeCapture).
    [[nodiscard]] std::optional<std::vector<std::uint32_t>> wholeCapture() const;
    // The pointer to (x, y) of the output.
    void movePointer(int x, int y);

private:
    std::unique_ptr<testsupport::Desktop> desktop_;
    std::string socket_;
    std::unique_ptr<x11test::Client> client_;
    Window output_ = None;
};

// The pixels of the X window `w` of one of weston's outputs (`width` x `height`), once a repaint
// is whole there: weston writes one into the window a rectangle at a time, so a read counts only
// when the next agrees. Nullopt while it does not.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> wholeCapture(const x11test::Client& x, Window w, int width, int height);

// Whether a client's protocol log (WAYLAND_DEBUG=client) shows that a frame it drew once the log
// was `from` long is on weston's screen: the first frame callback it asked for since has come.
[[nodiscard]] bool frameShownSince(const std::string& log, std::size_t from);

// A picture as read back, with a helper to find things in it.
struct Picture {
    std::vector<std::uint32_t> pixels;
    int width = Weston::kWidth, height = Weston::kHeight;
    [[nodiscard]] std::uint32_t at(int x, int y) const {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : pixels[static_cast<std::size_t>(y * width + x)];
    }
    struct Box { int left = 0, top = 0, right = 0, bottom = 0; };   // half-open
    // The bounding box of the pixels of exactly `colour`, if any.
    [[nodiscard]] std::optional<Box> boundsOf(std::uint32_t colour) const;
};

} // namespace waylandtest
