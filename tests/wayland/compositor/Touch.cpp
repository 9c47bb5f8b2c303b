// wl_touch: fingers put down on the window, moved and lifted, each step one touch frame, or
// the whole sequence cancelled, as a touchscreen's compositor sends them.
#include "Compositor.h"

#include <wayland-server-protocol.h>

#include <algorithm>
#include <vector>

namespace testcompositor {
namespace {

// Acts as a touchscreen for the window. bindTouch adds each wl_touch to this list and touchGone
// takes it out; touch() turns one control command into events for those belonging to the window's
// client, then records the step.
std::vector<wl_resource*> g_touches;

void touchRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_touch_interface kTouch = {touchRelease};
void touchGone(wl_resource* r) { std::erase(g_touches, r); }

// Other clients' objects are skipped, since an event may only name a surface of its receiver's own
// client. Each send is closed by a frame, so every step stands alone.
void toClientOf(wl_resource* surface, const auto& send) {
    for (wl_resource* t : g_touches) {
        if (wl_resource_get_client(t) != wl_resource_get_client(surface)) continue;
        send(t);
        wl_touch_send_frame(t);
    }
}

} // namespace

void bindTouch(wl_client* client, wl_resource* seat, uint32_t id) {
    wl_resource* r = newResource(client, &wl_touch_interface, wl_resource_get_version(seat), id, &kTouch, nullptr, touchGone);
    if (r != nullptr) g_touches.push_back(r);
}

void touch(Server& server, const std::string& step, int finger, double x, double y) {
    Surface* s = server.toplevel();
    if (s == nullptr) return record("error touch: no window");
    const uint32_t serial = wl_display_next_serial(server.display);
    // Surface coordinates travel as 24.8 fixed point: 10.5 becomes 2688.
    const wl_fixed_t fx = wl_fixed_from_double(x), fy = wl_fixed_from_double(y);
    if (step == "down") {
        toClientOf(s->resource, [&](wl_resource* t) { wl_touch_send_down(t, serial, 0, s->resource, finger, fx, fy); });
    } else if (step == "motion") {
        toClientOf(s->resource, [&](wl_resource* t) { wl_touch_send_motion(t, 0, finger, fx, fy); });
    } else if (step == "up") {
        toClientOf(s->resource, [&](wl_resource* t) { wl_touch_send_up(t, serial, 0, finger); });
    } else if (step == "cancel") {
        // No frame follows a cancel.
        for (wl_resource* t : g_touches)
            if (wl_resource_get_client(t) == wl_resource_get_client(s->resource)) wl_touch_send_cancel(t);
    } else {
        return record("error touch %s", step.c_str());
    }
    // The down's serial is recorded because a client passes it back when it starts a move, so a
    // test can match it with "move SERIAL".
    if (step == "down") return record("touch down %d serial %u", finger, serial);
    record("touch %s %d", step.c_str(), finger);
}

} // namespace testcompositor
