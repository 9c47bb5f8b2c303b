#pragma once

#include "backends/x11/XConnection.h"
#include "graphics/Geometry.h"
#include "toolkit/Backend.h"

#include <X11/Xlib.h>

#include <string>

namespace backends::x11 {

class Presenter;
struct BoxLayout;

// The toolkit's standard error message box: a small modal window, transient for `owner`,
// showing `message` (UTF-8, lines split at '\n') and an OK button. run() returns when the
// user dismisses it: OK clicked, Enter, Escape or Space pressed, or the box closed by the
// window manager. Input to the owner is dropped meanwhile; its other events stay queued.
// `shown`, if given, holds the box's window while it is up and None again afterwards. A close
// asked of the owner (WM_DELETE_WINDOW) ends the box too: run() then answers true, and the
// close is the caller's to honour.
// At a device scale the box keeps its logical size and is drawn in that many more device
// pixels, as its owner is; X positions are device pixels. It carries the owner's WM_CLASS,
// `identity`, so that desktops group it with the main window.
class MessageBox {
public:
    MessageBox(Connection& connection, Window owner, toolkit::ProgramIdentity identity, std::string title,
               std::string message, graphics::DeviceScale scale = {});
    bool run(Window* shown = nullptr);

private:
    struct Shown;
    // Shows the box until it is dismissed or the owner asked to close (then true); input to
    // the owner is taken and dropped.
    bool loop(Window box, const BoxLayout& layout, Presenter& presenter);
    // One event of the box's, or of its owner's (dropped); true when it dismisses the box.
    bool handle(XEvent& event, Shown& shown);
    // Where the box of `size` goes: on the screen, whatever the owner's place and size.
    [[nodiscard]] graphics::PointI place(graphics::SizeI size) const;

    Connection& connection_;
    Window owner_;
    toolkit::ProgramIdentity identity_;
    std::string title_;
    std::string message_;
    graphics::DeviceScale scale_;
};

} // namespace backends::x11
