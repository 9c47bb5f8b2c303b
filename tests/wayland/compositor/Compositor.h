#pragma once

#include <wayland-server-core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A small Wayland compositor for tests, on libwayland-server: it offers what a client of
// libdecor needs to show a window (xdg_wm_base, wl_compositor, wl_subcompositor, wl_shm,
// wl_seat with a pointer, wl_output) and the scale protocols (wl_output's scale,
// wp_viewporter, wp_fractional_scale_manager_v1), shows nothing, and writes one line to
// stdout for each thing a client asks that a test may check (what it binds, each commit's
// buffer size, buffer scale, viewport destination and damage). A test steers it with lines
// written to a control FIFO (output scales, the preferred fractional scale, which outputs
// the window is on, pointer moves, a picture of the window). See main.cpp for both.
namespace testcompositor {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct Server;

struct Output {
    int index = 0;
    int scale = 1;
    int version = 4;   // of its wl_output global
    int width = 1024, height = 768;
    wl_global* global = nullptr;
    std::vector<wl_resource*> resources;   // one per client bind
};

// One wl_surface with its double-buffered state and whatever role it took.
struct Surface {
    struct Pending {
        wl_resource* buffer = nullptr;
        bool attached = false;
        std::optional<int> scale;
        std::optional<std::pair<int, int>> destination;   // (-1, -1): unset
        std::vector<Rect> damage, bufferDamage;
        std::vector<wl_resource*> frames;
    };

    Server* server = nullptr;
    wl_resource* resource = nullptr;
    std::string role;          // "", "toplevel", "subsurface", "cursor", "popup"
    Pending pending;
    wl_listener pendingBufferGone{};
    int scale = 1;
    std::pair<int, int> destination{-1, -1};
    int bufferWidth = 0, bufferHeight = 0;
    bool mapped = false;        // has shown a buffer
    std::vector<Output*> entered;
    wl_resource* viewport = nullptr;
    wl_resource* fractional = nullptr;
    wl_resource* xdgSurface = nullptr;
    wl_resource* toplevel = nullptr;
    bool configured = false;
    // xdg_surface's window geometry's size, pending until the next commit and as committed.
    std::pair<int, int> pendingGeometry, geometry;
    std::vector<std::uint32_t> pixels;   // the toplevel's last buffer, 0xAARRGGBB
};

struct Server {
    wl_display* display = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<Surface*> surfaces;
    std::vector<Output*> windowOutputs;   // the outputs the window lies on
    std::vector<wl_resource*> pointers;
    std::vector<wl_resource*> fractionals;
    Surface* pointerFocus = nullptr;
    std::uint32_t preferredScale = 120;   // in 120ths
    std::string decorationAnswer = "server";   // --decoration
    wl_global* decorationGlobal = nullptr;
    bool releaseBuffers = true;           // as soon as they are committed
    bool framesOnCommand = false;         // frame callbacks held until the "frame" command
    int framePeriodMs = 0;                // or until the refresh timer, every so many ms
    wl_event_source* refreshTimer = nullptr;
    std::vector<wl_resource*> heldFrames;
    std::vector<wl_resource*> wmBases;    // every client's xdg_wm_base
    // Configures sent every periodMs while the timer runs, alternating sizes where a second
    // is given (width2 > 0).
    // Or preferred fractional scales, width and width2 in turn.
    struct Storm {
        int periodMs = 0, width = 0, height = 0, width2 = 0, height2 = 0;
        bool fractional = false;
        long count = 0;
        wl_event_source* timer = nullptr;
    };
    Storm storm;
    // The resize drag (Drag.cpp), while its timer runs: frame callbacks are held meanwhile.
    struct Drag {
        int periodMs = 0;
        long steps = 0, step = 0;   // of the configures; the next one
        std::pair<int, int> from, to;
        wl_event_source* timer = nullptr;
    };
    Drag drag;
    std::pair<int, int> firstConfigure;   // of the first toplevel; 0 x 0: the client chooses
    bool firstMaximized = false;          // and whether it is maximised

    [[nodiscard]] Surface* toplevel() const;
    // Sends enter/leave so that every mapped surface is on exactly windowOutputs.
    void updateEntered(Surface& surface);
};

// One line on stdout, flushed at once (printf-style).
void record(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A client's new object `id` of `interface`, with its implementation, user data and
// destructor; nullptr, the client told it is out of memory, if it could not be made.
wl_resource* newResource(wl_client* client, const wl_interface* interface, int version, uint32_t id,
                         const void* implementation, void* data = nullptr, wl_resource_destroy_func_t gone = nullptr);
// The same for a global the client binds, recorded ("bind wl_seat 7").
wl_resource* bindResource(wl_client* client, const wl_interface* interface, uint32_t version, uint32_t id,
                          const void* implementation, void* data = nullptr, wl_resource_destroy_func_t gone = nullptr);

void offerCompositor(Server& server);
void offerSubcompositor(Server& server);
void offerViewporter(Server& server);
void offerFractionalScale(Server& server);
void offerShell(Server& server);
void offerDecoration(Server& server);
// Sends every client's xdg_wm_base a ping; records "ping SERIAL", and "pong SERIAL" as each
// answers, which it does once it has read all that came before.
void ping(Server& server);
void offerSeat(Server& server);
// The keyboard (Keyboard.cpp): the keymap of "LAYOUT[:VARIANT]", compiled once before any
// client comes; a client's wl_keyboard, sent that keymap; a press and release of the key that
// carries the keysym `name` in it, Ctrl held if `control`, to the window, which gets the
// keyboard first.
bool loadKeymap(const std::string& names);
void bindKeyboard(wl_client* client, wl_resource* seat, uint32_t id);
void pressKey(Server& server, const std::string& name, bool control);
// The touchscreen (Touch.cpp): a client's wl_touch; one step of finger `finger` on the window
// at its surface point (x, y): "down", "motion", "up", each in a frame of its own, or
// "cancel" of every finger.
void bindTouch(wl_client* client, wl_resource* seat, uint32_t id);
void touch(Server& server, const std::string& step, int finger, double x, double y);
void offerOutput(Server& server, Output& output);
// The frame callbacks held answered, and "frames N" recorded if `recorded`.
void answerFrames(Server& server, bool recorded = true);
// The resize drag (Drag.cpp): "drag MS N W H W2 H2" begun, stopped, and a window's commit
// recorded against its steps.
void startDrag(Server& server, std::istringstream& in, const std::string& line);
void stopDrag(Server& server);
void dragCommitted(const Surface& surface);

// A commit: applies the pending state and records it (Surfaces.cpp); the shell's part.
void surfaceCommitted(Surface& surface, bool firstCommit);
Surface* surfaceOf(wl_resource* surfaceResource);

} // namespace testcompositor
