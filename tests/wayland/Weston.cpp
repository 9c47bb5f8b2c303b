/*
 * Starts a test desktop running weston, picks weston's output window from the desktop's notes, and
 * reads pixels and moves the pointer through an X client on the same display. The constructor
 * throws unless an output was found, so the other methods use it unchecked. The free functions and
 * Picture judge what was read back or logged.
 */
#include "Weston.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <stdexcept>

namespace waylandtest {

Weston::Weston(const std::vector<std::string>& options) {
    std::vector<std::string> all = {"--weston", "--weston-size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    all.insert(all.end(), options.begin(), options.end());
    desktop_ = std::make_unique<testsupport::Desktop>(all);
    socket_ = desktop_->value("WAYLAND_DISPLAY");
    client_ = std::make_unique<x11test::Client>(desktop_->value("DISPLAY"));
    for (const std::string& note : desktop_->notes()) {
        unsigned long id = 0;
        // The first matching note wins; later outputs are ignored.
        if (std::sscanf(note.c_str(), "weston-output %lu", &id) == 1 && output_ == None) output_ = static_cast<Window>(id);
    }
    if (output_ == None) throw std::runtime_error("the test desktop named no weston output");
}

Weston::~Weston() {
    // The X client goes before the desktop that runs its display.
    client_.reset();
    desktop_.reset();
}

std::map<std::string, std::optional<std::string>> Weston::clientEnvironment() const {
    return desktop_->waylandClientEnvironment();
}

void Weston::kill(int signal) { desktop_->kill("weston", signal); }

std::vector<std::uint32_t> Weston::capture() const { return client_->capture(output_, 0, 0, kWidth, kHeight); }

std::optional<std::vector<std::uint32_t>> Weston::wholeCapture() const { return waylandtest::wholeCapture(*client_, output_, kWidth, kHeight); }

void Weston::movePointer(int x, int y) { client_->movePointer(output_, x, y); }

std::optional<std::vector<std::uint32_t>> wholeCapture(const x11test::Client& x, Window w, int width, int height) {
    auto pixels = x.capture(w, 0, 0, width, height);
    // The size is checked first, since two short reads could agree with each other.
    if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
        pixels != x.capture(w, 0, 0, width, height)) {
        return std::nullopt;
    }
    return pixels;
}

bool frameShownSince(const std::string& log, std::size_t from) {
    static const std::regex request(R"(-> wl_surface@\d+\.frame\(new id wl_callback@(\d+)\))");
    std::smatch m;
    // With nothing logged past `from` there is no frame, and the iterator below stays in range.
    if (log.size() <= from || !std::regex_search(log.cbegin() + static_cast<std::ptrdiff_t>(from), log.cend(), m, request))
        return false;
    // The match position counts from `from`: 100 and 20 search from 120, so an earlier done for a
    // reused callback id is not taken.
    return log.find("wl_callback@" + m[1].str() + ".done(", from + static_cast<std::size_t>(m.position(0))) != std::string::npos;
}

std::optional<Picture::Box> Picture::boundsOf(std::uint32_t colour) const {
    std::optional<Box> box;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixels[static_cast<std::size_t>(y * width + x)] != colour) continue;
            // Right and bottom lie one past the pixel: a lone match at (3, 5) gives 3, 5, 4, 6.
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
