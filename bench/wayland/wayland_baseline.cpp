// The yardstick for start-up time and memory on Wayland: a bare libwayland-client program
// (xdg-shell, wl_shm, no decorations) that opens a 284x237 window, starts fontconfig and
// FreeType, and draws the program's scene: the button-face strip, the white paint area with
// the two circles, and one line of text in the label's font. It closes on xdg_toplevel.close.
#include "BaselineCaption.h"
#include "regions/Circles.h"

#include <wayland-client.h>
#include "xdg-shell-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Both the window's size and the buffer's: the sizes a configure suggests are ignored, so the
// stride, the damage and the scene all rest on these two.
constexpr int kWidth = 284, kHeight = 237;

// What the listeners share with main, handed to them as their user data. It lives on main's stack,
// so it has to outlast the last dispatch.
struct App {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    bool configured = false;
    bool closed = false;
};

// Runs once for each global the compositor announces, inside main's roundtrip; an interface that
// isn't wanted is passed over, and its pointer stays null for main to check.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* app = static_cast<App*>(data);
    const std::string_view which = interface;
    if (which == wl_compositor_interface.name) {
        // Version 4 is the first whose surfaces have wl_surface_damage_buffer, which
        // surfaceConfigure calls.
        app->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    } else if (which == wl_shm_interface.name) {
        app->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (which == xdg_wm_base_interface.name) {
        app->wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
// libwayland keeps the pointer to a listener, not a copy, so the tables here have static storage.
const wl_registry_listener kRegistry = {global, globalRemove};

// A client that leaves pings unanswered may be treated as hung by the compositor.
void ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {ping};

// The first buffer may be attached only after the first configure, so the window is shown from
// here. Each later configure commits the same buffer again, whose pixels main never changes once
// drawn.
void surfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    auto* app = static_cast<App*>(data);
    xdg_surface_ack_configure(surface, serial);
    app->configured = true;
    wl_surface_attach(app->surface, app->buffer, 0, 0);
    wl_surface_damage_buffer(app->surface, 0, 0, kWidth, kHeight);
    wl_surface_commit(app->surface);
}
const xdg_surface_listener kSurface = {surfaceConfigure};

void toplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void toplevelClose(void* data, xdg_toplevel*) { static_cast<App*>(data)->closed = true; }
void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
// The last two events came with later versions of xdg_toplevel; with xdg_wm_base bound at version
// 1 they do not arrive, and their handlers only fill the table.
const xdg_toplevel_listener kToplevel = {toplevelConfigure, toplevelClose, toplevelBounds, toplevelCapabilities};

// The strip, the paint area along the bottom, and each circle where pixel centres lie inside it.
void drawScene(std::uint32_t* pixels) {
    // 237 - 207 = 30: rows 0 to 29 are the strip, and the circles' y counts from row 30.
    constexpr int kPaintTop = kHeight - 207;
    for (int y = 0; y < kHeight; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * kWidth;
        std::fill(row, row + kWidth, y < kPaintTop ? 0xFFF0F0F0u : regions::kBackground);
        for (const regions::Circle& c : {regions::kCircle1, regions::kCircle2}) {
            const double r = c.diameter / 2.0, cy = kPaintTop + c.y + r, dy = y + 0.5 - cy;
            // Rows that miss the circle are left out, which also keeps the square root's argument
            // positive.
            if (dy * dy >= r * r) continue;
            const double half = std::sqrt(r * r - dy * dy), cx = c.x + r;
            // A pixel's centre is at x + 0.5, hence the half taken off before rounding up. The
            // span is half-open: edges at 10.2 and 20.5 give from = 10 and to = 20, so pixel 10
            // (centre 10.5) is filled and pixel 20 (centre on the edge) is not.
            const int from = std::max(0, static_cast<int>(std::ceil(cx - half - 0.5)));
            const int to = std::min(kWidth, static_cast<int>(std::ceil(cx + half - 0.5)));
            if (from < to) std::fill(row + from, row + to, c.color);
        }
    }
}

} // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "wayland_baseline: cannot reach the compositor\n");
        return 1;
    }
    App app;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &app);
    // The globals arrive during this roundtrip; before it the three pointers are still null.
    wl_display_roundtrip(display);
    if (app.compositor == nullptr || app.shm == nullptr || app.wmBase == nullptr) {
        std::fprintf(stderr, "wayland_baseline: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(app.wmBase, &kWmBase, &app);

    const baseline::CaptionFont font("wayland_baseline");
    if (!font.isOpen()) return 1;

    // 284 * 4 = 1,136 bytes a row, with no padding, as drawScene's row arithmetic expects; 269,232
    // bytes in all.
    const int stride = kWidth * 4;
    const std::size_t bytes = static_cast<std::size_t>(stride) * kHeight;
    const int fd = memfd_create("wayland-baseline", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return 1;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return 1;
    auto* pixels = static_cast<std::uint32_t*>(memory);
    // The scene comes first because it fills every pixel and would wipe out the text.
    drawScene(pixels);
    font.draw(pixels, kWidth, kHeight);
    wl_shm_pool* pool = wl_shm_create_pool(app.shm, fd, static_cast<std::int32_t>(bytes));
    app.buffer = wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the mapping outlives its descriptor, so both
    // handles can go now.
    wl_shm_pool_destroy(pool);
    close(fd);

    app.surface = wl_compositor_create_surface(app.compositor);
    xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(app.wmBase, app.surface);
    xdg_surface_add_listener(xdgSurface, &kSurface, &app);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &kToplevel, &app);
    xdg_toplevel_set_title(toplevel, "baseline");
    // A commit with no buffer asks for the first configure. The buffer and the listeners must be
    // ready by now, since surfaceConfigure uses them.
    wl_surface_commit(app.surface);
    // Dispatch sends the queued requests, then blocks for events; a lost connection returns -1 and
    // ends the loop as a close does.
    while (!app.closed && wl_display_dispatch(display) >= 0) {
    }

    // Role objects go before the surface they belong to, and xdg_wm_base only after its
    // xdg_surface, as the protocol demands.
    xdg_toplevel_destroy(toplevel);
    xdg_surface_destroy(xdgSurface);
    wl_surface_destroy(app.surface);
    wl_buffer_destroy(app.buffer);
    munmap(memory, bytes);
    xdg_wm_base_destroy(app.wmBase);
    wl_shm_destroy(app.shm);
    wl_compositor_destroy(app.compositor);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
