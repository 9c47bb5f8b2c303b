// xdg_wm_base: toplevels get a configure of no size (the client chooses) at their first
// commit, the first toplevel one of --first-configure's size if given; popups and positioners are accepted and never shown.
#include "Compositor.h"

#include "xdg-shell-server-protocol.h"

#include <wayland-server-protocol.h>

#include <vector>

namespace testcompositor {
namespace {

// Plays the window-management side of xdg-shell for the tests, mostly by recording what a client
// asks. A client's wl_surface gains an xdg_surface, then a toplevel or popup role, and its next
// commit reaches surfaceCommitted, which sends one configure. The shared Surface ties these
// objects together: they hold it as user data, and it points back at them. Either side may go
// first, so each destructor clears the pointer to itself, and handlers accept a null Surface once
// the wl_surface is gone.
Surface* roleSurface(wl_resource* r) { return static_cast<Surface*>(wl_resource_get_user_data(r)); }

void destroyResource(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

void positionerUint(wl_client*, wl_resource*, uint32_t) {}
void positionerPair(wl_client*, wl_resource*, int32_t, int32_t) {}
void positionerRect(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void positionerNone(wl_client*, wl_resource*) {}
// The entries are positional and must follow the protocol's request order; one stub serves every
// request with the same argument types.
const struct xdg_positioner_interface kPositioner = {destroyResource, positionerPair, positionerRect, positionerUint,
                                                     positionerUint, positionerUint, positionerPair, positionerNone,
                                                     positionerPair, positionerUint};

void popupGrab(wl_client*, wl_resource*, wl_resource*, uint32_t) {}
void popupReposition(wl_client*, wl_resource*, wl_resource*, uint32_t) {}
const struct xdg_popup_interface kPopup = {destroyResource, popupGrab, popupReposition};

// The role text stays "toplevel" after this, so code that finds a surface by role must still check
// s->toplevel before sending to it.
void toplevelGone(wl_resource* r) {
    if (Surface* s = roleSurface(r)) s->toplevel = nullptr;
}
void toplevelParent(wl_client*, wl_resource*, wl_resource*) {}
void toplevelTitle(wl_client*, wl_resource*, const char* title) { record("title %s", title); }
void toplevelAppId(wl_client*, wl_resource*, const char* id) { record("app-id %s", id); }
void toplevelMenu(wl_client*, wl_resource*, wl_resource*, uint32_t, int32_t, int32_t) {}
void toplevelMove(wl_client*, wl_resource*, wl_resource*, uint32_t serial) { record("move %u", serial); }
void toplevelResize(wl_client*, wl_resource*, wl_resource*, uint32_t, uint32_t) {}
void toplevelSize(wl_client*, wl_resource*, int32_t, int32_t) {}
void toplevelState(wl_client*, wl_resource*) {}
void toplevelUnsetMaximized(wl_client*, wl_resource*) { record("unset-maximized"); }
void toplevelFullscreen(wl_client*, wl_resource*, wl_resource*) {}
const struct xdg_toplevel_interface kToplevel = {destroyResource, toplevelParent,  toplevelTitle, toplevelAppId,
                                                 toplevelMenu,    toplevelMove,    toplevelResize, toplevelSize,
                                                 toplevelSize,    toplevelState,   toplevelUnsetMaximized, toplevelFullscreen,
                                                 toplevelState,   toplevelState};

void xdgSurfaceGone(wl_resource* r) {
    if (Surface* s = roleSurface(r)) s->xdgSurface = nullptr;
}
// The resource is made even if the wl_surface is gone, so the client's new id names an object; it
// is then inert. The role set here is what Server::toplevel() searches for and what makes
// takeBuffer keep pixels.
void getToplevel(wl_client* client, wl_resource* xdgSurface, uint32_t id) {
    Surface* s = roleSurface(xdgSurface);
    wl_resource* r =
        newResource(client, &xdg_toplevel_interface, wl_resource_get_version(xdgSurface), id, &kToplevel, s, toplevelGone);
    if (r == nullptr || s == nullptr) return;
    s->toplevel = r;
    s->role = "toplevel";
}
// A popup has no link back to its Surface. Its first commit still gets an xdg_surface configure,
// but no xdg_popup one with a position or size.
void getPopup(wl_client* client, wl_resource* xdgSurface, uint32_t id, wl_resource*, wl_resource*) {
    wl_resource* r = newResource(client, &xdg_popup_interface, wl_resource_get_version(xdgSurface), id, &kPopup);
    if (r == nullptr) return;
    if (Surface* s = roleSurface(xdgSurface)) s->role = "popup";
}
// Recorded at the request, but s.geometry changes only at the next commit. Only the size is kept;
// x and y appear just in the record.
void windowGeometry(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (Surface* s = roleSurface(r)) s->pendingGeometry = {w, h};
    record("geometry %d,%d,%d,%d", x, y, w, h);
}
void ackConfigure(wl_client*, wl_resource*, uint32_t serial) { record("ack %u", serial); }
const struct xdg_surface_interface kXdgSurface = {destroyResource, getToplevel, getPopup, windowGeometry, ackConfigure};

void createPositioner(wl_client* client, wl_resource* base, uint32_t id) {
    newResource(client, &xdg_positioner_interface, wl_resource_get_version(base), id, &kPositioner);
}
void getXdgSurface(wl_client* client, wl_resource* base, uint32_t id, wl_resource* surface) {
    Surface* s = surfaceOf(surface);
    wl_resource* r =
        newResource(client, &xdg_surface_interface, wl_resource_get_version(base), id, &kXdgSurface, s, xdgSurfaceGone);
    if (r == nullptr) return;
    s->xdgSurface = r;
}
void pong(wl_client*, wl_resource*, uint32_t serial) { record("pong %u", serial); }
const struct xdg_wm_base_interface kWmBase = {destroyResource, createPositioner, getXdgSurface, pong};

void wmBaseGone(wl_resource* r) {
    auto* server = static_cast<Server*>(wl_resource_get_user_data(r));
    // Without this, ping would send to a destroyed resource.
    std::erase(server->wmBases, r);
}

void bindWmBase(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* r = bindResource(client, &xdg_wm_base_interface, version, id, &kWmBase, data, wmBaseGone);
    if (r != nullptr) static_cast<Server*>(data)->wmBases.push_back(r);
}

} // namespace

// The first commit of an xdg surface asks for its first configure.
void surfaceCommitted(Surface& s, bool) {
    // A zero width, as when no geometry was set, leaves the current geometry alone.
    if (s.pendingGeometry.first > 0) s.geometry = s.pendingGeometry;
    // A commit made before the xdg_surface exists does not use up the first configure, since
    // configured is still false then.
    if (s.configured || s.xdgSurface == nullptr) return;
    s.configured = true;
    wl_array states;
    wl_array_init(&states);
    // The first toplevel's may have a size (--first-configure); later ones have none.
    const auto [width, height] = s.toplevel != nullptr ? s.server->firstConfigure : std::pair{0, 0};
    // Maximised needs a size to go with it: 800x0 is enough, while 0x0 sends no state.
    if (s.toplevel != nullptr && s.server->firstMaximized && (width > 0 || height > 0))
        *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = XDG_TOPLEVEL_STATE_MAXIMIZED;
    // Used up by the first toplevel: with 800x600 given, the second gets 0x0. Width and height are
    // copies, so they keep their values for the send below.
    if (s.toplevel != nullptr) s.server->firstConfigure = {0, 0};
    // The toplevel's configure must precede the xdg_surface one, which closes the sequence and
    // carries the serial the client acknowledges.
    if (s.toplevel != nullptr) xdg_toplevel_send_configure(s.toplevel, width, height, &states);
    wl_array_release(&states);
    const uint32_t serial = wl_display_next_serial(s.server->display);
    xdg_surface_send_configure(s.xdgSurface, serial);
    record("configure %u", serial);
}

// All clients get the same serial, so one "ping" line may be followed by several "pong" lines with
// its number.
void ping(Server& server) {
    const uint32_t serial = wl_display_next_serial(server.display);
    for (wl_resource* r : server.wmBases) xdg_wm_base_send_ping(r, serial);
    record("ping %u", serial);
}

// Version 2 keeps clients from the version 3 requests, such as xdg_popup.reposition, whose
// handlers here do nothing.
void offerShell(Server& server) { wl_global_create(server.display, &xdg_wm_base_interface, 2, &server, bindWmBase); }

} // namespace testcompositor
