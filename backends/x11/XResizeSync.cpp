/*
 * Carries one request value at a time from the window manager to the server's counter. requested()
 * decodes it, configured() moves it to waiting_ with the size it belongs to, and reach() writes it
 * out, called by whichever of configured(), presented() or settle() first finds the drawing done.
 */
#include "backends/x11/XResizeSync.h"

#include <X11/Xatom.h>

namespace backends::x11 {

ResizeSync::ResizeSync(Connection& connection) : connection_(connection) {
    connection_.send([&](Display* display) {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // The extension must be initialised before other XSync calls. On failure counter_ stays
        // None, so requested() stores nothing and the later steps find no value.
        if (XSyncQueryExtension(display, &eventBase, &errorBase) == 0 || XSyncInitialize(display, &major, &minor) == 0) {
            return;
        }
        XSyncValue zero;
        XSyncIntToValue(&zero, 0);
        counter_ = XSyncCreateCounter(display, zero);
    });
}

ResizeSync::~ResizeSync() {
    if (counter_ != None) connection_.send([&](Display* display) { XSyncDestroyCounter(display, counter_); });
}

void ResizeSync::announce(Window window) const {
    if (counter_ == None) return;
    const long counter = static_cast<long>(counter_);
    connection_.send([&](Display* display) {
        XChangeProperty(display, window, connection_.atoms().netWmSyncRequestCounter, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&counter), 1);
    });
}

void ResizeSync::requested(const XClientMessageEvent& message) {
    if (counter_ == None) return;
    // data.l[2] is the low half, data.l[3] the high half; each travels as 32 bits.
    const auto low = static_cast<std::uint32_t>(message.data.l[2]);
    const auto high = static_cast<std::uint32_t>(message.data.l[3]);
    // With low 5 and high 1 the value is 4294967301. A newer request replaces one still
    // unconfigured.
    requested_ = static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
}

void ResizeSync::configured(bool sizeChanged, graphics::SizeI size) {
    if (!requested_) return;
    waiting_ = requested_;
    waitingSize_ = size;
    requested_.reset();
    if (!sizeChanged) reach();
}

void ResizeSync::presented(graphics::SizeI size) {
    if (waiting_ && size == waitingSize_) reach();
}

void ResizeSync::settle() {
    if (waiting_) reach();
}

void ResizeSync::reach() {
    const std::int64_t value = *waiting_;
    // Emptied here, so a settle() after presented() writes nothing.
    waiting_.reset();
    XSyncValue v;
    XSyncIntsToValue(&v, static_cast<unsigned>(value & 0xFFFFFFFF), static_cast<int>(value >> 32));
    connection_.send([&](Display* display) {
        XSyncSetCounter(display, counter_, v);
        // Unflushed, the update could sit in Xlib's buffer while the manager waits.
        XFlush(display);
    });
}

} // namespace backends::x11
