#include "WestonSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <stdexcept>

#include <X11/extensions/XTest.h>

namespace waylandtest {

Weston::Weston() {
    char dir[] = "/tmp/region-demo-wayland-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
    runtimeDir_ = dir;
    chmod(dir, 0700);
    socket_ = "region-demo-test";
    server_ = std::make_unique<x11test::XServer>(false);
    client_ = std::make_unique<x11test::Client>(server_->display());
    weston_ = std::make_unique<x11test::Process>(
        std::vector<std::string>{"weston", "--backend=x11-backend.so", "--use-pixman",
                                 "--width=" + std::to_string(kWidth), "--height=" + std::to_string(kHeight),
                                 "--socket=" + socket_, "--idle-time=0"},
        std::map<std::string, std::optional<std::string>>{{"DISPLAY", server_->display()},
                                                           {"XDG_RUNTIME_DIR", runtimeDir_},
                                                           {"WAYLAND_DISPLAY", std::nullopt},
                                                           {"WAYLAND_SOCKET", std::nullopt}});
    const std::string path = runtimeDir_ + "/" + socket_;
    // Ready once its output window is on the X screen and its socket exists.
    const bool up = x11test::waitUntil([&] {
        std::error_code error;
        if (!std::filesystem::is_socket(path, error)) return false;
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(client_->display(), client_->root(), &root, &parent, &children, &count) == 0) return false;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(client_->display(), children[i], &a) != 0 && a.map_state == IsViewable &&
                a.width == kWidth && a.height == kHeight) {
                output_ = children[i];
            }
        }
        if (children != nullptr) XFree(children);
        return output_ != None;
    }, Millis(15000), Millis(20));
    if (!up) throw std::runtime_error("weston did not start: " + weston_->errors());
    // The desktop shell's panel and background are drawn by a client of weston's own: wait
    // for the output to stop changing, so that tests see a settled screen.
    std::vector<std::uint32_t> last;
    x11test::waitUntil([&] {
        auto now = capture();
        // A uniform output is one the shell has not drawn on yet.
        const bool drawn = std::adjacent_find(now.begin(), now.end(), std::not_equal_to<>()) != now.end();
        const bool settled = drawn && now == last;
        last = std::move(now);
        return settled;
    }, Millis(10000), Millis(100));
    // Weston follows the X pointer only after it has entered the output window once its
    // input is up; Xvfb starts it at the screen's centre, inside, where no enter comes: out
    // and in again, now that the shell has drawn.
    x11test::waitUntil([&] {
        client_->movePointer(client_->root(), kWidth + 50, kHeight + 50);
        client_->movePointer(client_->root(), kWidth - 1, kHeight - 1);
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(client_->display(), client_->root(), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return child == output_;
    }, Millis(5000), Millis(50));
}

Weston::~Weston() {
    weston_.reset();
    client_.reset();
    server_.reset();
    std::error_code error;
    std::filesystem::remove_all(runtimeDir_, error);
}

std::map<std::string, std::optional<std::string>> Weston::clientEnvironment() const {
    return {{"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtimeDir_}, {"DISPLAY", std::nullopt},
            {"WAYLAND_SOCKET", std::nullopt}, {"REGION_DEMO_BACKEND", std::nullopt}};
}

void Weston::kill(int signal) { weston_->kill(signal); }

std::vector<std::uint32_t> Weston::capture() const { return client_->capture(output_, 0, 0, kWidth, kHeight); }

void Weston::movePointer(int x, int y) { client_->movePointer(output_, x, y); }

std::optional<Picture::Box> Picture::boundsOf(std::uint32_t colour) const {
    std::optional<Box> box;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixels[static_cast<std::size_t>(y * width + x)] != colour) continue;
            // right and bottom are exclusive: a lone match at (3, 4) gives {3, 4, 4, 5}.
            if (!box) box = Box{x, y, x + 1, y + 1};
            box->left = std::min(box->left, x);
            box->right = std::max(box->right, x + 1);
            box->top = std::min(box->top, y);
            box->bottom = std::max(box->bottom, y + 1);
        }
    }
    return box;
}

} // namespace waylandtest
