#pragma once

#include "backends/x11/XConnection.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/Backend.h"

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace backends::x11 {

// What a top-level window of ours tells the window manager, and how it answers it: the
// properties and hints set before mapping, the frame the manager puts around it, the ping.
// None of these makes an X call once the connection is lost.

// What every top-level window of ours carries: its title (WM_NAME, WM_ICON_NAME and their
// UTF-8 forms), input and normal-state hints, the delete and ping protocols and
// `moreProtocols`, the EWMH window type and our process id.
void setTopLevelIdentity(const Connection& connection, Window w, const std::string& title, Atom windowType,
                         const std::vector<Atom>& moreProtocols = {});

// WM_CLASS (`instance`, `windowClass`), WM_CLIENT_MACHINE, and _NET_WM_ICON from `icons`
// (those no larger than a manager takes).
void setApplicationIdentity(const Connection& connection, Window w, const std::string& instance,
                            const std::string& windowClass, const std::vector<graphics::Surface>& icons);

// WM_NORMAL_HINTS for a window at a place of the program's choosing, north-west gravity;
// `fixedSize` keeps the manager from resizing it.
void setNormalHints(const Connection& connection, Window w, graphics::PointI position, graphics::SizeI size,
                    bool fixedSize);

// _MOTIF_WM_HINTS: the frame's functions and decorations as `options` ask.
void setMotifHints(const Connection& connection, Window w, const toolkit::WindowOptions& options);

// A modal dialog of `owner` (None: of no window): transient for it, _NET_WM_STATE_MODAL.
void setModalFor(const Connection& connection, Window w, Window owner);

struct FrameExtents { int left = 0, right = 0, top = 0, bottom = 0; };

// The frame the window manager will put around the unmapped `w`, asked for where it offers
// _NET_REQUEST_FRAME_EXTENTS and waited for a little; all zero where it does not say.
[[nodiscard]] FrameExtents requestFrameExtents(Connection& connection, Window w);

// Where an outer size `outer` goes centred on `monitor` (root coordinates), never off its top-left.
[[nodiscard]] graphics::PointI centredOn(graphics::RectI monitor, graphics::SizeI outer);

// Answers a _NET_WM_PING message as the EWMH asks: back to the root window.
void answerPing(const Connection& connection, XEvent& ping);

} // namespace backends::x11
