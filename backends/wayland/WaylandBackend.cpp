/*
 * Connects to the Wayland compositor, waits on its socket and takes the connection down again.
 * makeWaylandBackend checks the environment, connects and hands the display to the constructor,
 * which fetches the globals in one bounded round trip. Waiting goes through dispatch, which
 * flushes requests, polls and runs the listeners; waitUntil and roundtripWithin repeat it until a
 * condition holds. A failure found there goes to lose, which sets lost_ and words failure_, and
 * dispatch returns false at once from then on. teardown serves both the destructor and a
 * constructor that throws.
 */
#include "backends/wayland/WaylandBackendImpl.h"

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

#include "backends/wayland/WaylandBackend.h"
#include "toolkit/Quoted.h"

#include <wayland-client.h>
#include <wayland-cursor.h>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace backends {
namespace {

constexpr std::chrono::milliseconds kFirstAnswer{2000};

// Where libwayland looks for the compositor `name` ("WAYLAND_SOCKET=N" for a socket handed over).
std::string socketPath(const std::string& name) {
    // `name` must not be empty, as front() is read unchecked. With XDG_RUNTIME_DIR=/run/user/1000,
    // wayland-0 becomes /run/user/1000/wayland-0.
    if (name.front() == '/' || name.rfind("WAYLAND_SOCKET=", 0) == 0) return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime != nullptr ? runtime : "") + '/' + name;
}

} // namespace

// Takes over `display`: teardown disconnects it, also where this throws.
WaylandBackend::WaylandBackend(wl_display* display, const toolkit::ProgramIdentity& identity, std::string name)
    : display_(display), program_(identity.name), appId_(identity.appId), name_(std::move(name)) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The globals; the seat's capabilities come with the next events read, long before a
    // surface of ours can have the pointer. A socket that accepts and never answers (a
    // compositor stopped, hung, or not one at all) must not hold start-up for ever.
    if (!roundtripWithin(kFirstAnswer) && !lost_) {
        // No destructor runs for an object whose constructor throws, so everything is released by
        // hand first.
        teardown();
        throw std::runtime_error(program_ + ": the Wayland compositor at " + toolkit::quoted(socketPath(name_)) + " does not answer");
    }
    if (lost_ || compositor_ == nullptr || shm_ == nullptr || wmBase_ == nullptr) {
        // lost_ is asked first: a broken connection can leave the globals null too, and must not
        // be reported as a compositor that lacks them.
        const std::string what = lost_ ? "lost the connection to" : "found no wl_compositor, wl_shm and xdg_wm_base on";
        teardown();
        throw std::runtime_error(program_ + ": " + what + " the Wayland compositor " + toolkit::quoted(name_));
    }
}

WaylandBackend::~WaylandBackend() { teardown(); }

void WaylandBackend::teardown() {
    // Windows go before the globals: xdg-shell makes it an error to destroy xdg_wm_base while
    // surfaces made from it live.
    if (box_ != nullptr) destroy(box_->window);
    destroy(main_);
    open_ = false;
    // Every destroy below is a local one once the connection has failed: libwayland sends
    // nothing on a display in error.
    dropCursors();
    if (decorations_ != nullptr) zxdg_decoration_manager_v1_destroy(decorations_);
    if (wmBase_ != nullptr) xdg_wm_base_destroy(wmBase_);
    if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
    if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
    if (touch_ != nullptr) wl_touch_destroy(touch_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    for (const Output& o : outputs_) wl_output_destroy(o.output);
    outputs_.clear();
    if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
    if (fractionalScales_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalScales_);
    viewporter_ = nullptr;
    fractionalScales_ = nullptr;
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (registry_ != nullptr) wl_registry_destroy(registry_);
    decorations_ = nullptr;
    wmBase_ = nullptr;
    pointer_ = nullptr;
    keyboard_ = nullptr;
    touch_ = nullptr;
    seat_ = nullptr;
    shm_ = nullptr;
    compositor_ = nullptr;
    registry_ = nullptr;
    // Last, since every proxy above belongs to this display and must not be destroyed after it.
    if (display_ != nullptr) wl_display_disconnect(display_);
    display_ = nullptr;
}

void WaylandBackend::lose() {
    // The first failure keeps its message; later calls change nothing.
    if (lost_) return;
    lost_ = true;
    const int error = wl_display_get_error(display_);
    // libwayland sets EPROTO for a protocol error, and only then are there an interface and a code
    // to ask for. The message then ends like "(wl_shm error 1)".
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
        failure_ = program_ + ": the Wayland compositor " + toolkit::quoted(name_) + " refused a request (" +
                   (interface != nullptr ? interface->name : "unknown") + " error " + std::to_string(code) + ")";
    } else {
        failure_ = program_ + ": lost the connection to the Wayland compositor " + toolkit::quoted(name_);
    }
}

bool WaylandBackend::waitUntil(const std::function<bool()>& done, std::optional<std::chrono::milliseconds> limit) {
    // Fixed once, so that a stream of unrelated events cannot stretch the wait. Without a limit it
    // is not looked at.
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
    // Asked before anything else: a condition already met answers true even when the connection is
    // lost or a close was requested.
    while (!done()) {
        if (main_.closeRequested || lost_) return false;
        int timeoutMs = -1;
        if (limit) {
            // Rounded up: 0.4 ms left waits 1 ms, where rounding down would give 0 and end the
            // wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            timeoutMs = static_cast<int>(left.count());
        }
        if (!dispatch(timeoutMs)) return false;
    }
    return true;
}

bool WaylandBackend::roundtripWithin(std::chrono::milliseconds limit) {
    if (lost_) return false;
    bool answered = false;
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
    // The compositor handles requests in order, so its answer means that all sent before, such as
    // the registry request, has been handled.
    wl_callback* sync = wl_display_sync(display_);
    wl_callback_add_listener(sync, &listener, &answered);
    waitUntil([&] { return answered; }, limit);
    // The listener writes to `answered` on this stack frame, so after a timeout the callback must
    // be gone before returning.
    wl_callback_destroy(sync);
    return answered;
}

bool WaylandBackend::dispatch(int timeoutMs, bool* read, toolkit::SourceTurn turn) {
    if (read != nullptr) *read = false;
    if (lost_) return false;
    // Preparing fails while events are still queued, so these are dispatched first. Once it
    // succeeds, every path must either read or cancel the read.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            lose();
            return false;
        }
    }
    // Before the flush, so that requests made here go out before the wait and not after it.
    applyConfigures();
    // EAGAIN means only that the socket is full: the rest stays buffered for a later flush.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        lose();
        return false;
    }
    short revents = 0;
    const int ready = toolkit::waitWithSource(wl_display_get_fd(display_), waitSource_, timeoutMs, revents, turn);
    // Nothing to read, as after a timeout, is still success, with `read` left false. A hang-up or
    // error goes on to the read below, which reports it.
    if (ready < 0 || (revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        wl_display_cancel_read(display_);
        if (ready < 0) {
            lose();
            return false;
        }
        return true;
    }
    if (read != nullptr) *read = true;
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
        lose();
        return false;
    }
    applyConfigures();
    return true;
}

void WaylandBackend::readWhatHasCome() {
    // libwayland reads at most 4 KiB at a time; bounded, so that a compositor that never stops
    // sending still sees a frame now and then. A bus due meanwhile waits for that frame: a
    // screen reader's calls back about the last caption would otherwise come between the
    // pointer and its label.
    constexpr int kMaxReads = 64;
    // Starts true to let the first pass run; a pass that reads nothing ends the loop. At 4 KiB
    // each, 64 passes take in at most 256 KiB.
    bool read = true;
    for (int i = 0; i < kMaxReads && read && !main_.closeRequested; ++i) {
        if (!dispatch(0, &read, toolkit::SourceTurn::Input)) return;
    }
}

std::unique_ptr<toolkit::Backend> makeWaylandBackend(const WaylandOptions& options) {
    const std::string& program = options.identity.name;
    if (const auto problem = loadWaylandClient()) throw std::runtime_error(program + ": cannot use Wayland: " + *problem);
    // A compositor that starts its client hands it a connected socket; libwayland then takes
    // that and nothing else.
    if (const char* socket = std::getenv("WAYLAND_SOCKET"); socket != nullptr) {
        // Copied because wl_display_connect removes WAYLAND_SOCKET from the environment, and the
        // messages below still need it.
        const std::string given = socket;
        // Nine digits at most, so that the number fits an int: 999999999 does. "7" passes; "",
        // "-1" and "7a" do not.
        const bool number = !given.empty() && given.size() <= 9 && given.find_first_not_of("0123456789") == std::string::npos;
        wl_display* display = number ? wl_display_connect(nullptr) : nullptr;
        if (display == nullptr) {
            throw std::runtime_error(program + ": cannot reach the Wayland compositor through WAYLAND_SOCKET (" +
                                     toolkit::quoted(given) + "): " + (number ? "no connected socket has that number"
                                                               : "not the number of a connected socket"));
        }
        return std::make_unique<WaylandBackend>(display, options.identity, "WAYLAND_SOCKET=" + given);
    }
    const char* env = std::getenv("WAYLAND_DISPLAY");
    const bool named = env != nullptr && *env != '\0';
    const std::string name = named ? env : "wayland-0";
    const std::string head = program + ": cannot reach the Wayland compositor " + toolkit::quoted(name) +
                             (named ? " (WAYLAND_DISPLAY)" : " (the default, WAYLAND_DISPLAY is not set)");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An absolute socket path needs no runtime directory; a bare name such as wayland-0 does.
    if (name.front() != '/' && (runtime == nullptr || *runtime == '\0'))
        throw std::runtime_error(head + ": XDG_RUNTIME_DIR, where its socket lives, is not set");
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        // Saved at once, since building the message may change errno. ENOENT is a missing socket
        // file, ECONNREFUSED one that nobody listens on.
        const int error = errno;
        throw std::runtime_error(head + ": " + (error == ENOENT || error == ECONNREFUSED ? std::string("none is running there")
                                                                                        : std::strerror(error)));
    }
    return std::make_unique<WaylandBackend>(display, options.identity, name);
}

} // namespace backends
