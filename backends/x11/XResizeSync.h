#pragma once

#include "backends/x11/XConnection.h"
#include "graphics/Geometry.h"

#include <X11/Xlib.h>
#include <X11/extensions/sync.h>

#include <cstdint>
#include <optional>

namespace backends::x11 {

// The window's side of a manager's resize synchronisation (_NET_WM_SYNC_REQUEST): a
// counter that the manager reads and that we set to the value of each request once the
// frame of the configure that follows it is on the window, so a compositing manager never
// shows a frame of the new size that we have not drawn yet. Without the server's SYNC
// extension it stays off and the window offers no such protocol. Makes no X call once the
// connection is lost.
class ResizeSync {
public:
    explicit ResizeSync(Connection& connection);
    ~ResizeSync();
    ResizeSync(const ResizeSync&) = delete;
    ResizeSync& operator=(const ResizeSync&) = delete;

    [[nodiscard]] bool isOn() const { return counter_ != None; }
    // Names the counter on `window` (_NET_WM_SYNC_REQUEST_COUNTER); before it is mapped.
    void announce(Window window) const;

    // A WM_PROTOCOLS message of the protocol: the value the next configure is to reach.
    void requested(const XClientMessageEvent& message);
    // The configure that follows a request: with the size unchanged nothing is to be drawn,
    // and the value is reached at once; else it waits for a frame of `size`.
    void configured(bool sizeChanged, graphics::SizeI size);
    // A frame of `size` has gone to the window (its requests precede the counter's).
    void presented(graphics::SizeI size);
    // The toolkit is back for the next event: whatever it was to draw for the configure is
    // drawn, even where no frame of its size could be (a frame kept smaller).
    void settle();

private:
    void reach();

    Connection& connection_;
    XSyncCounter counter_ = None;
    std::optional<std::int64_t> requested_;   // received, its configure not yet seen
    std::optional<std::int64_t> waiting_;     // configured, its frame not yet presented
    graphics::SizeI waitingSize_;
};

} // namespace backends::x11
