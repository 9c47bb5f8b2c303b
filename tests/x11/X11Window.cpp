/*
 * Drives the program's window on a private X server through a second connection, the test's own.
 * prepare() must have made that connection before the window can be looked up, and the methods
 * that need the window get it through findWindow(), which remembers it. resize() and frame() work
 * as a pair: the last picture handed out is kept at a resize so that frame() can refuse leftovers
 * of it.
 */
#include "X11Window.h"

#include "Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace x11test {

namespace {

std::vector<std::string> desktopOptions(const X11Window::Options& o) {
    std::vector<std::string> all{o.managed ? "--wm" : "--x11", "--screen=" + o.screen};
    for (const std::string& s : o.serverOptions) all.push_back("--xvfb-arg=" + s);
    return all;
}

// A shrunk window can still show the old picture's top left part, so that corner alone is
// compared: after 800x600 becomes 400x300, a match with the old 400x300 corner counts. A grown
// window fails the size test at once.
bool isCropOf(const graphics::Surface& part, const graphics::Surface& whole) {
    if (part.width() > whole.width() || part.height() > whole.height()) return false;
    for (int y = 0; y < part.height(); ++y)
        if (!std::equal(part.row(y), part.row(y) + part.width(), whole.row(y))) return false;
    return true;
}

} // namespace

X11Window::X11Window(Options options) : WindowUnderTest(options.per120, desktopOptions(options)), options_(std::move(options)) {}

std::optional<std::string> X11Window::cannot(testsupport::Ability a) const {
    if (a == testsupport::Ability::Decorations && !options_.managed) return "no window manager: nothing decorates the window";
    return std::nullopt;
}

std::optional<graphics::Surface> X11Window::frame(graphics::SizeI size) {
    if (!findWindow()) return std::nullopt;
    auto shown = programFrame(*client_, window_, size);
    if (!shown) return std::nullopt;
    if (beforeResize_) {
        if (isCropOf(*shown, *beforeResize_)) return std::nullopt;
        beforeResize_.reset();
    }
    last_ = shown;
    return shown;
}

void X11Window::move(double x, double y) {
    if (!findWindow()) return;
    // floor keeps points left of or above the window outside it: -0.5 at scale 1 becomes -1, where
    // a bare cast would give 0, a pixel inside.
    client_->movePointer(window_, static_cast<int>(std::floor(x * scale())), static_cast<int>(std::floor(y * scale())));
}

void X11Window::button(bool press) { client_->button(1, press); }

void X11Window::resize(int width, int height) {
    if (!findWindow()) return;
    beforeResize_ = last_;
    client_->resize(window_, width * per120_ / 120, height * per120_ / 120);
}

void X11Window::close() {
    if (findWindow()) client_->sendProtocol(window_, "WM_DELETE_WINDOW");
}

testsupport::Decorations X11Window::decorations() {
    testsupport::Decorations d;
    if (!findWindow()) return d;
    const auto extents = client_->property(window_, "_NET_FRAME_EXTENTS");
    // The four items are left, right, top and bottom, so index 2 is the title bar's side.
    d.serverSide = extents && extents->items.size() == 4 && extents->items[2] > 0;
    d.evidence = extents && extents->items.size() == 4 ? "_NET_FRAME_EXTENTS top " + std::to_string(extents->items[2])
                                                       : "no _NET_FRAME_EXTENTS";
    return d;
}

Window X11Window::window() {
    findWindow(testsupport::Millis(30000));
    return window_;
}

X11Window::Environment X11Window::programEnvironment() const {
    Environment env = desktop_->environment();
    env["GDK_SCALE"] = std::to_string(per120_ / 120);
    return env;
}

void X11Window::prepare() {
    client_ = std::make_unique<Client>(desktop_->value("DISPLAY"));
    if (options_.prepareServer) options_.prepareServer(client_->display());
    client_->movePointer(client_->root(), 0, 0);   // where no window opens
}

bool X11Window::findWindow(testsupport::Millis limit) {
    if (window_ == None) window_ = client_->findWindow(program_->pid(), limit).value_or(None);
    return window_ != None;
}

} // namespace x11test
