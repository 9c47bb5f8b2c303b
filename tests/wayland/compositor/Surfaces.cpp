// wl_compositor, wl_surface, wl_region, wl_subcompositor, wp_viewporter and the fractional
// scale protocol: surfaces' double-buffered state, applied and recorded on commit.
#include "Compositor.h"

#include "fractional-scale-v1-server-protocol.h"
#include "viewporter-server-protocol.h"

#include <wayland-server-protocol.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace testcompositor {
namespace {

// Formats damage for the commit record: {0,0,10,20} and {5,5,1,1} give "0,0,10,20;5,5,1,1". The
// code around it keeps each wl_surface's state in two halves: requests fill Surface::pending, and
// surfaceCommit moves it out, applies it, records the result and then runs the shell, drag and
// output steps. Viewports and fractional scale objects hang off the same Surface, one of each at
// most. The Surface belongs to its wl_surface resource and is deleted in surfaceGone, which first
// detaches the objects that may outlive it.
std::string rects(const std::vector<Rect>& list) {
    if (list.empty()) return "none";
    std::string s;
    for (const Rect& r : list) {
        if (!s.empty()) s += ';';
        s += std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
             std::to_string(r.height);
    }
    return s;
}

// The listener is linked into a buffer's destroy list exactly while pending.buffer is set, so the
// two must change together. Removing a link that is in no list would corrupt memory.
void clearPendingBuffer(Surface& s) {
    if (s.pending.buffer != nullptr) wl_list_remove(&s.pendingBufferGone.link);
    s.pending.buffer = nullptr;
}

// The client may destroy a buffer it attached before committing it.
void pendingBufferDestroyed(wl_listener* listener, void*) {
    Surface* s = wl_container_of(listener, s, pendingBufferGone);
    wl_list_remove(&s->pendingBufferGone.link);
    // pending.attached stays true, so the next commit acts as if a null buffer had been attached
    // and unmaps the surface.
    s->pending.buffer = nullptr;
}

// Copies a toplevel's buffer for the "dump" command; every other buffer is only measured.
void takeBuffer(Surface& s, wl_resource* buffer) {
    // Null for a buffer that is not shared memory; its size is then recorded as 0x0.
    wl_shm_buffer* shm = wl_shm_buffer_get(buffer);
    if (shm == nullptr) {
        s.bufferWidth = s.bufferHeight = 0;
        return;
    }
    s.bufferWidth = wl_shm_buffer_get_width(shm);
    s.bufferHeight = wl_shm_buffer_get_height(shm);
    if (s.role != "toplevel") return;
    const int stride = wl_shm_buffer_get_stride(shm);
    s.pixels.assign(static_cast<std::size_t>(s.bufferWidth) * static_cast<std::size_t>(s.bufferHeight), 0);
    // Between begin and end, libwayland handles the fault raised if the client has shrunk the
    // pool's file under the mapping.
    wl_shm_buffer_begin_access(shm);
    const auto* data = static_cast<const unsigned char*>(wl_shm_buffer_get_data(shm));
    const bool opaque = wl_shm_buffer_get_format(shm) == WL_SHM_FORMAT_XRGB8888;
    for (int y = 0; y < s.bufferHeight; ++y) {
        // Rows are packed as they are copied, because the stride may exceed the width: with a
        // width of 3 and a stride of 16 bytes, row 1 is read from byte 16 and written at pixel 3.
        std::memcpy(&s.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.bufferWidth)],
                    data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    static_cast<std::size_t>(s.bufferWidth) * 4);
        // The top byte of XRGB is undefined, so it is forced to full alpha: 0x00112233 becomes
        // 0xFF112233.
        if (opaque)
            for (int x = 0; x < s.bufferWidth; ++x)
                s.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.bufferWidth) + static_cast<std::size_t>(x)] |= 0xFF000000u;
    }
    wl_shm_buffer_end_access(shm);
}

void surfaceDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }

// A second attach before a commit replaces the first, so the listener has to leave the old buffer
// before it joins the new one. A null buffer is remembered through attached, which tells "unmap at
// commit" from "no attach at all".
void surfaceAttach(wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
    Surface& s = *surfaceOf(r);
    clearPendingBuffer(s);
    s.pending.attached = true;
    s.pending.buffer = buffer;
    if (buffer != nullptr) {
        s.pendingBufferGone.notify = pendingBufferDestroyed;
        wl_resource_add_destroy_listener(buffer, &s.pendingBufferGone);
    }
}

void surfaceDamage(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    surfaceOf(r)->pending.damage.push_back({x, y, w, h});
}

// A callback held for the "frame" command leaves the held list when its client goes.
void heldFrameGone(wl_resource* callback) {
    auto* server = static_cast<Server*>(wl_resource_get_user_data(callback));
    std::erase(server->heldFrames, callback);
}

void surfaceFrame(wl_client* client, wl_resource* r, uint32_t id) {
    // The user data is the Server, not the Surface, because a held callback can outlive its
    // surface.
    wl_resource* callback = newResource(client, &wl_callback_interface, 1, id, nullptr, surfaceOf(r)->server, heldFrameGone);
    if (callback == nullptr) return;
    surfaceOf(r)->pending.frames.push_back(callback);
}

void surfaceRegion(wl_client*, wl_resource*, wl_resource*) {}
void surfaceTransform(wl_client*, wl_resource*, int32_t) {}

void surfaceScale(wl_client*, wl_resource* r, int32_t scale) {
    // A protocol error is fatal to the client, so a scale of 0 or less is not stored.
    if (scale < 1) {
        wl_resource_post_error(r, WL_SURFACE_ERROR_INVALID_SCALE, "buffer scale %d", scale);
        return;
    }
    surfaceOf(r)->pending.scale = scale;
}

void surfaceBufferDamage(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    surfaceOf(r)->pending.bufferDamage.push_back({x, y, w, h});
}

// Applies one commit. The order matters: the new state is in place before the record is written,
// and the record comes before any configure that surfaceCommitted sends, so a log reads "commit"
// and then "configure". Frame callbacks are answered last.
void surfaceCommit(wl_client*, wl_resource* r) {
    Surface& s = *surfaceOf(r);
    Surface::Pending p = std::move(s.pending);
    // Moving copies plain members and leaves optionals engaged, so without this reset the next
    // commit would apply the same attach and scale again.
    s.pending = {};
    // The listener lives in the Surface, not in Pending, so it is still linked after the move.
    // clearPendingBuffer could not unlink it now, as s.pending.buffer is already null.
    if (p.buffer != nullptr) wl_list_remove(&s.pendingBufferGone.link);
    // Scale and destination persist: a commit that sets neither keeps the values of earlier ones.
    if (p.scale) s.scale = *p.scale;
    if (p.destination) s.destination = *p.destination;
    const bool first = !s.configured;
    if (p.attached) {
        if (p.buffer != nullptr) {
            takeBuffer(s, p.buffer);
            // Copied or measured: the client may have it back at once.
            if (s.server->releaseBuffers) wl_buffer_send_release(p.buffer);
            s.mapped = true;
        } else {
            s.bufferWidth = s.bufferHeight = 0;
            s.mapped = false;
        }
    }
    // Buffer size, scale and viewport are those now in force, even if an earlier commit set them;
    // the damage lists are this commit's alone.
    record("commit surface=%u role=%s buffer=%dx%d scale=%d viewport=%dx%d damage=%s buffer-damage=%s",
           wl_resource_get_id(r), s.role.empty() ? "none" : s.role.c_str(), s.bufferWidth, s.bufferHeight, s.scale,
           s.destination.first, s.destination.second, rects(p.damage).c_str(), rects(p.bufferDamage).c_str());
    surfaceCommitted(s, first);
    dragCommitted(s);
    // Sends only the differences between the outputs the surface has entered and those the window
    // is on, so repeated commits cause no repeated enter events.
    if (s.mapped) s.server->updateEntered(s);
    for (wl_resource* callback : p.frames) {
        // Also held while a resize drag runs. answerFrames sends them later.
        if (s.server->framesOnCommand || s.server->drag.timer != nullptr) {
            s.server->heldFrames.push_back(callback);
            continue;
        }
        // This callback is not in heldFrames, so the destructor that would search that list is
        // dropped first.
        wl_resource_set_destructor(callback, nullptr);
        wl_callback_send_done(callback, 0);
        wl_resource_destroy(callback);
    }
}

const struct wl_surface_interface kSurface = {
    surfaceDestroy, surfaceAttach, surfaceDamage, surfaceFrame, surfaceRegion,
    surfaceRegion, surfaceCommit, surfaceTransform, surfaceScale, surfaceBufferDamage,
    nullptr,   // offset: version 5, not offered
};

// Runs on the client's destroy request and when its connection ends. The buffer listener goes
// first: it is embedded in the Surface, and a buffer destroyed later would call into freed memory.
void surfaceGone(wl_resource* r) {
    Surface* s = surfaceOf(r);
    clearPendingBuffer(*s);
    for (wl_resource* callback : s->pending.frames) wl_resource_destroy(callback);
    Server& server = *s->server;
    std::erase(server.surfaces, s);
    if (server.pointerFocus == s) server.pointerFocus = nullptr;
    // These objects may live on without their surface. Null user data is how their handlers and
    // destructors learn that it is gone.
    if (s->viewport) wl_resource_set_user_data(s->viewport, nullptr);
    if (s->fractional) wl_resource_set_user_data(s->fractional, nullptr);
    if (s->xdgSurface) wl_resource_set_user_data(s->xdgSurface, nullptr);
    if (s->toplevel) wl_resource_set_user_data(s->toplevel, nullptr);
    delete s;
}

void regionDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void regionChange(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface kRegion = {regionDestroy, regionChange, regionChange};

// On success the resource owns the Surface. On failure no destructor was installed, so it is
// deleted here; newResource has already told the client. The list keeps creation order, which
// decides the toplevel that Server::toplevel() finds first.
void createSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
    auto* s = new Surface;
    s->server = static_cast<Server*>(wl_resource_get_user_data(compositor));
    s->resource = newResource(client, &wl_surface_interface, wl_resource_get_version(compositor), id, &kSurface, s,
                              surfaceGone);
    if (s->resource == nullptr) {
        delete s;
        return;
    }
    s->server->surfaces.push_back(s);
}

void createRegion(wl_client* client, wl_resource*, uint32_t id) {
    newResource(client, &wl_region_interface, 1, id, &kRegion);
}

const struct wl_compositor_interface kCompositor = {createSurface, createRegion};

void bindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
    bindResource(client, &wl_compositor_interface, version, id, &kCompositor, data);
}

// Position, stacking and sync mode are ignored; a subsurface differs here only by its role, which
// shows in the commit record.
void subsurfaceDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void subsurfacePosition(wl_client*, wl_resource*, int32_t, int32_t) {}
void subsurfacePlace(wl_client*, wl_resource*, wl_resource*) {}
void subsurfaceMode(wl_client*, wl_resource*) {}
const struct wl_subsurface_interface kSubsurface = {subsurfaceDestroy, subsurfacePosition, subsurfacePlace,
                                                    subsurfacePlace, subsurfaceMode, subsurfaceMode};

void subcompositorDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void getSubsurface(wl_client* client, wl_resource*, uint32_t id, wl_resource* surface, wl_resource*) {
    wl_resource* r = newResource(client, &wl_subsurface_interface, 1, id, &kSubsurface);
    if (r == nullptr) return;
    surfaceOf(surface)->role = "subsurface";
}
const struct wl_subcompositor_interface kSubcompositor = {subcompositorDestroy, getSubsurface};

void bindSubcompositor(wl_client* client, void*, uint32_t version, uint32_t id) {
    bindResource(client, &wl_subcompositor_interface, version, id, &kSubcompositor);
}

Surface* viewportSurface(wl_resource* r) { return static_cast<Surface*>(wl_resource_get_user_data(r)); }
void viewportDestroy(wl_client*, wl_resource* r) {
    // Removing a viewport is double-buffered like setting one: the destination becomes -1x-1,
    // meaning unset, at the next commit.
    if (Surface* s = viewportSurface(r)) s->pending.destination = std::pair{-1, -1};
    wl_resource_destroy(r);
}
void viewportSource(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}
void viewportDestination(wl_client*, wl_resource* r, int32_t width, int32_t height) {
    Surface* s = viewportSurface(r);
    if (s == nullptr) return wl_resource_post_error(r, WP_VIEWPORT_ERROR_NO_SURFACE, "surface gone");
    // Only -1 for both means unset: -1x-1 is accepted, while -1x200 and 0x5 are errors.
    const bool unset = width == -1 && height == -1;
    if (!unset && (width <= 0 || height <= 0))
        return wl_resource_post_error(r, WP_VIEWPORT_ERROR_BAD_VALUE, "destination %dx%d", width, height);
    s->pending.destination = std::pair{width, height};
}
const struct wp_viewport_interface kViewport = {viewportDestroy, viewportSource, viewportDestination};
void viewportGone(wl_resource* r) {
    // Lets the client make a new viewport for the surface after destroying this one.
    if (Surface* s = viewportSurface(r)) s->viewport = nullptr;
}

void viewporterDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void getViewport(wl_client* client, wl_resource* viewporter, uint32_t id, wl_resource* surface) {
    Surface* s = surfaceOf(surface);
    // The error goes to the viewporter, because the new viewport does not exist yet.
    if (s->viewport != nullptr)
        return wl_resource_post_error(viewporter, WP_VIEWPORTER_ERROR_VIEWPORT_EXISTS, "surface has a viewport");
    wl_resource* r = newResource(client, &wp_viewport_interface, 1, id, &kViewport, s, viewportGone);
    if (r == nullptr) return;
    s->viewport = r;
}
const struct wp_viewporter_interface kViewporter = {viewporterDestroy, getViewport};

void bindViewporter(wl_client* client, void*, uint32_t version, uint32_t id) {
    bindResource(client, &wp_viewporter_interface, version, id, &kViewporter);
}

void fractionalDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wp_fractional_scale_v1_interface kFractional = {fractionalDestroy};
void fractionalGone(wl_resource* r) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    if (s != nullptr) {
        s->fractional = nullptr;
        std::erase(s->server->fractionals, r);
    }
}

void fractionalManagerDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void getFractionalScale(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* surface) {
    Surface* s = surfaceOf(surface);
    if (s->fractional != nullptr)
        return wl_resource_post_error(manager, WP_FRACTIONAL_SCALE_MANAGER_V1_ERROR_FRACTIONAL_SCALE_EXISTS,
                                      "surface has a fractional scale object");
    wl_resource* r = newResource(client, &wp_fractional_scale_v1_interface, 1, id, &kFractional, s, fractionalGone);
    if (r == nullptr) return;
    s->fractional = r;
    s->server->fractionals.push_back(r);
    record("fractional surface=%u", wl_resource_get_id(surface));
    // Sent at once, so a client knows the scale before it first draws. The unit is 120ths: 180
    // means 1.5.
    wp_fractional_scale_v1_send_preferred_scale(r, static_cast<uint32_t>(s->server->preferredScale));
}
const struct wp_fractional_scale_manager_v1_interface kFractionalManager = {fractionalManagerDestroy,
                                                                           getFractionalScale};

void bindFractionalManager(wl_client* client, void*, uint32_t version, uint32_t id) {
    bindResource(client, &wp_fractional_scale_manager_v1_interface, version, id, &kFractionalManager);
}

} // namespace

// Needs a live wl_surface resource. Its Surface is set at creation and freed only by the
// resource's own destructor, so the result is not null.
Surface* surfaceOf(wl_resource* surfaceResource) {
    return static_cast<Surface*>(wl_resource_get_user_data(surfaceResource));
}

// Version 4 is the first with damage_buffer and stops short of offset, whose table entry is null.
void offerCompositor(Server& server) { wl_global_create(server.display, &wl_compositor_interface, 4, &server, bindCompositor); }
void offerSubcompositor(Server& server) {
    wl_global_create(server.display, &wl_subcompositor_interface, 1, &server, bindSubcompositor);
}
void offerViewporter(Server& server) { wl_global_create(server.display, &wp_viewporter_interface, 1, &server, bindViewporter); }
void offerFractionalScale(Server& server) {
    wl_global_create(server.display, &wp_fractional_scale_manager_v1_interface, 1, &server, bindFractionalManager);
}

} // namespace testcompositor
