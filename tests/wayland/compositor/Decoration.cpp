// zxdg_decoration_manager_v1: who draws a toplevel's frame. Each set_mode or unset_mode is
// recorded ("decoration-mode N", 0 for unset) and answered as --decoration says: server
// (the compositor draws it), client, unknown (a mode no version defines), flap (the mode
// changes every millisecond, server and client in turn, for as long as the object lives), or
// early (server-side told as the object is made, before any request, and no answer to one).
// The global can be taken away by the control command "remove zxdg_decoration_manager_v1".
#include "Compositor.h"

#include "xdg-decoration-unstable-v1-server-protocol.h"

namespace testcompositor {
namespace {

struct Decoration {
    Server* server = nullptr;
    wl_resource* resource = nullptr;
    wl_event_source* timer = nullptr;
    uint32_t flaps = 0;
};

uint32_t answer(const Server& server) {
    if (server.decorationAnswer == "client") return ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE;
    if (server.decorationAnswer == "unknown") return 7;
    return ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
}

int flap(void* data) {
    auto* d = static_cast<Decoration*>(data);
    zxdg_toplevel_decoration_v1_send_configure(d->resource, d->flaps++ % 2 == 0 ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE
                                                                                : ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    wl_event_source_timer_update(d->timer, 1);
    return 0;
}

void modeAsked(wl_resource* r, uint32_t mode) {
    auto* d = static_cast<Decoration*>(wl_resource_get_user_data(r));
    record("decoration-mode %u", mode);
    if (d->server->decorationAnswer == "early") return;
    if (d->server->decorationAnswer == "flap") {
        if (d->timer == nullptr) d->timer = wl_event_loop_add_timer(wl_display_get_event_loop(d->server->display), flap, d);
        flap(d);
        return;
    }
    zxdg_toplevel_decoration_v1_send_configure(r, answer(*d->server));
}

void destroyDecoration(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void setMode(wl_client*, wl_resource* r, uint32_t mode) { modeAsked(r, mode); }
void unsetMode(wl_client*, wl_resource* r) { modeAsked(r, 0); }
const struct zxdg_toplevel_decoration_v1_interface kDecoration = {destroyDecoration, setMode, unsetMode};

void decorationGone(wl_resource* r) {
    auto* d = static_cast<Decoration*>(wl_resource_get_user_data(r));
    if (d->timer != nullptr) wl_event_source_remove(d->timer);
    record("decoration destroyed");
    delete d;
}

void getDecoration(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
    auto* d = new Decoration{static_cast<Server*>(wl_resource_get_user_data(manager))};
    d->resource = newResource(client, &zxdg_toplevel_decoration_v1_interface, wl_resource_get_version(manager), id,
                              &kDecoration, d, decorationGone);
    if (d->resource == nullptr) {
        delete d;
        return;
    }
    if (d->server->decorationAnswer == "early")
        zxdg_toplevel_decoration_v1_send_configure(d->resource, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
}
void destroyManager(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct zxdg_decoration_manager_v1_interface kManager = {destroyManager, getDecoration};

void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
    bindResource(client, &zxdg_decoration_manager_v1_interface, version, id, &kManager, data);
}

} // namespace

void offerDecoration(Server& server) {
    server.decorationGlobal = wl_global_create(server.display, &zxdg_decoration_manager_v1_interface, 1, &server, bindManager);
}

} // namespace testcompositor
