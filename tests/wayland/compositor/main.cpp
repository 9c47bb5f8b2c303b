// The test compositor's entry: its globals, outputs, seat and control commands.
//
//   wayland_test_compositor [OPTION]...
//
// Its options, one table (kOptions below), each --NAME=VALUE:
//   --socket=NAME         listens on $XDG_RUNTIME_DIR/NAME (wayland-test)
//   --outputs=N           N outputs, 1 to 8 (1)
//   --scale=N             every output's scale, 1 to 2^31 - 1, absurd ones too (1)
//   --fractional=PER120   the preferred scale of every surface, in 120ths, 1 to 2^32 - 1
//                         (the outputs' scale)
//   --old-outputs=N       N outputs more, 0 to 8, at wl_output version 1: no scale, no done (0)
//   --first-configure=WxH[,maximized]  the size the first toplevel's first configure asks
//                         for, and whether maximised (0x0: none)
//   --without=GLOBAL[,GLOBAL...]  globals not offered (wp_viewporter,
//                         wp_fractional_scale_manager_v1, zxdg_decoration_manager_v1)
//   --release=never       buffers are never released, as a hostile compositor may do
//                         (at-commit: released as soon as they are committed)
//   --frames=on-command   frame callbacks are answered only by the "frame" command
//                         (at-commit: as each commit is applied; MS, a number: every MS ms,
//                         as a display's refresh)
//   --keymap=LAYOUT[:VARIANT]  the keyboard's layout, compiled with xkbcommon and sent to
//                         every wl_keyboard (us)
//   --decoration=ANSWER   how zxdg_decoration_manager_v1 answers a toplevel's mode (server):
//                         server, client, unknown (a mode that does not exist), flap (client
//                         and server in turn every millisecond), early (server as the object is
//                         made, before any request, and no answer to one); --without= it for none
// An option it does not know, or a value it cannot take, ends it with a message.
//
// It listens on $XDG_RUNTIME_DIR/NAME and reads commands, one a line, from the FIFO
// $XDG_RUNTIME_DIR/NAME.control, which it makes (and removes at exit):
//   scale OUTPUT N        output OUTPUT's scale becomes N (wl_output.scale, done)
//   remove OUTPUT         output OUTPUT goes (its global removed); the window leaves it
//   remove zxdg_decoration_manager_v1  the decoration manager's global goes
//   fractional PER120     the preferred scale of every surface (wp_fractional_scale_v1)
//   enter OUTPUT          the window is on OUTPUT too (wl_surface.enter on its surfaces)
//   leave OUTPUT          the window is no longer on OUTPUT (wl_surface.leave)
//   pointer X Y [SURFACE] the pointer to (X, Y) of the window's surface (or toplevel SURFACE's),
//                         logical, fractional
//   button press|release  the left button, where the pointer is
//   key KEYSYM [ctrl]     the key that carries KEYSYM (an xkbcommon name: q, Escape) in the
//                         keymap, pressed and released on the window, with Ctrl held around it
//   touch down|motion ID X Y  finger ID put down on (or moved to) the window's surface point
//                         (X, Y), logical, fractional; one touch frame each; a down is
//                         recorded as "touch down ID serial SERIAL"
//   touch up ID           finger ID lifted, in a frame of its own
//   touch cancel          the touch sequence cancelled (every finger)
//   dump PATH [SURFACE]   the window's (or toplevel SURFACE's) last buffer to PATH as PNG,
//                         then "dumped PATH WxH"
//   close [SURFACE]       asks the window (or toplevel SURFACE) to close
//   configure W H [STATE]... [@SURFACE]  a configure of W x H to the window (or toplevel
//                         SURFACE), with the states named (maximized, fullscreen, resizing,
//                         activated); records "configure SERIAL"
//   storm MS W H [W2 H2]  from now on a configure every MS ms (1 or more) to the window, of
//                         W x H, alternating with W2 x H2 where given, each recorded as
//                         "configure SERIAL", until "storm stop" or the window goes
//   storm fractional MS A B  from now on the preferred scale of every surface every MS ms,
//                         A and B 120ths in turn, unrecorded, until "storm stop"
//   drag MS N W H W2 H2   a resize drag: N configures of the window, one every MS ms, of sizes
//                         from W x H to W2 x H2 in even steps (activated, resizing), each
//                         followed by the frame callbacks held meanwhile; see Drag.cpp for
//                         what it records ("drag I WxH frames F", "drag-commit I WxH shows J",
//                         "drag done")
//   frame                 answers the frame callbacks held (--frames=on-command):
//                         records "frames N", how many
//   ping [N]              pings every client (xdg_wm_base), N times (1 to 1000) in one go:
//                         records "ping SERIAL" for each, and "pong SERIAL" once a client has
//                         handled all that came before
//   sync                  answers "synced": every command before it has been carried out
//                         and what it sent to clients is in their sockets
// It prints "ready NAME" once clients may connect, and the lines of record() as clients ask;
// each wl_buffer and wl_shm_pool a client makes is recorded as "new wl_buffer" and "new
// wl_shm_pool", each xdg_toplevel.move asked for as "move SERIAL".
// It ends on SIGTERM or SIGINT.
#include "Compositor.h"

#include "fractional-scale-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

#include "graphics/Png.h"
#include "graphics/Surface.h"

#include <wayland-server-protocol.h>

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace testcompositor {

// Serves Wayland clients and a command FIFO from one wl_display event loop on one thread, so the
// handlers share the Server without locks. main() fills the Server, creates the globals and opens
// the FIFO; from then on controlReadable() cuts the incoming bytes into lines and command()
// carries out each one. Commands change the Server's state and send events to the resources that
// bind and get handlers put in its lists; destroy callbacks take output and pointer resources out
// again. Each recorded line is flushed at once, since a test reading stdout through a pipe would
// otherwise wait on a full buffer.
void record(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Returns null once the client has been sent the out-of-memory error, so a caller only has to skip
// its own bookkeeping. `gone` runs on a release request and on a disconnect alike, which makes it
// the place to undo that bookkeeping.
wl_resource* newResource(wl_client* client, const wl_interface* interface, int version, uint32_t id,
                         const void* implementation, void* data, wl_resource_destroy_func_t gone) {
    wl_resource* r = wl_resource_create(client, interface, version, id);
    if (r == nullptr) {
        wl_client_post_no_memory(client);
        return nullptr;
    }
    wl_resource_set_implementation(r, implementation, data, gone);
    return r;
}

// The bind is recorded only when the resource exists. Objects made by a request, such as a
// wl_pointer, go through newResource() directly and print nothing.
wl_resource* bindResource(wl_client* client, const wl_interface* interface, uint32_t version, uint32_t id,
                          const void* implementation, void* data, wl_resource_destroy_func_t gone) {
    wl_resource* r = newResource(client, interface, static_cast<int>(version), id, implementation, data, gone);
    if (r != nullptr) record("bind %s %u", interface->name, version);
    return r;
}

// The first match in list order counts as the window; toplevelNamed() reaches the others by
// number.
Surface* Server::toplevel() const {
    for (Surface* s : surfaces)
        if (s->role == "toplevel") return s;
    return nullptr;
}

// Sends only the difference between s.entered and windowOutputs, so a repeated call sends nothing.
// With entered {0} and windowOutputs {0, 1}, only an enter for output 1 goes out.
void Server::updateEntered(Surface& s) {
    wl_client* client = wl_resource_get_client(s.resource);
    const auto send = [&](Output* o, bool enter) {
        // A client may have bound the same output several times, and each of its resources gets
        // the event. Those of other clients are skipped, because an event can name only objects of
        // the client that receives it.
        for (wl_resource* r : o->resources) {
            if (wl_resource_get_client(r) != client) continue;
            if (enter) wl_surface_send_enter(s.resource, r);
            else wl_surface_send_leave(s.resource, r);
        }
    };
    // Walks a copy, because the erase below would invalidate iterators into s.entered.
    for (Output* o : std::vector<Output*>(s.entered)) {
        if (std::find(windowOutputs.begin(), windowOutputs.end(), o) != windowOutputs.end()) continue;
        send(o, false);
        std::erase(s.entered, o);
    }
    for (Output* o : windowOutputs) {
        if (std::find(s.entered.begin(), s.entered.end(), o) != s.entered.end()) continue;
        send(o, true);
        s.entered.push_back(o);
    }
}

namespace {

void sendOutputState(wl_resource* r, const Output& o) {
    // Outputs stand side by side, which takes them all to be as wide as this one. The size is in
    // millimetres at 96 pixels an inch: 960 pixels give 960 * 254 / 960 = 254 mm. Multiplying
    // first matters, as 254 / 960 alone is 0 in integers.
    wl_output_send_geometry(r, o.index * o.width, 0, o.width * 254 / 960, o.height * 254 / 960, WL_OUTPUT_SUBPIXEL_UNKNOWN,
                            "test", "output", WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, o.width, o.height, 60000);
    // A client must not be sent an event newer than the version it bound, hence the check before
    // each later event.
    if (wl_resource_get_version(r) >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(r, o.scale);
    if (wl_resource_get_version(r) >= WL_OUTPUT_NAME_SINCE_VERSION) {
        const std::string name = "screen" + std::to_string(o.index);
        wl_output_send_name(r, name.c_str());
    }
    // Has to come last: done tells the client to apply the preceding events as one change.
    if (wl_resource_get_version(r) >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(r);
}

void outputRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_output_interface kOutput = {outputRelease};

// Without this, the next scale command would send to a freed resource after a client has released
// the output or disconnected.
void outputGone(wl_resource* r) {
    auto* o = static_cast<Output*>(wl_resource_get_user_data(r));
    std::erase(o->resources, r);
}

// The state goes out at bind time because wl_output has no request that asks for it; later changes
// come from the scale command.
void bindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* o = static_cast<Output*>(data);
    wl_resource* r = bindResource(client, &wl_output_interface, version, id, &kOutput, o, outputGone);
    if (r == nullptr) return;
    o->resources.push_back(r);
    sendOutputState(r, *o);
}

// Pointer resources carry no user data, so their handlers find the Server here. main() sets it
// before the loop runs, and the Server outlives the clients.
Server* g_server = nullptr;

// A null surface hides the cursor. Otherwise the role keeps the surface out of the searches for a
// toplevel.
void pointerCursor(wl_client*, wl_resource*, uint32_t, wl_resource* surface, int32_t x, int32_t y) {
    if (surface == nullptr) return record("cursor none");
    surfaceOf(surface)->role = "cursor";
    record("cursor surface=%u hotspot=%d,%d", wl_resource_get_id(surface), x, y);
}
void pointerRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
// Entries follow the protocol's request order, set_cursor then release, since libwayland
// dispatches by position.
const struct wl_pointer_interface kPointer = {pointerCursor, pointerRelease};
void pointerGone(wl_resource* r) { std::erase(g_server->pointers, r); }

void getPointer(wl_client* client, wl_resource* seat, uint32_t id) {
    wl_resource* r =
        newResource(client, &wl_pointer_interface, wl_resource_get_version(seat), id, &kPointer, nullptr, pointerGone);
    if (r == nullptr) return;
    g_server->pointers.push_back(r);
}
void getKeyboard(wl_client* client, wl_resource* seat, uint32_t id) { bindKeyboard(client, seat, id); }
void getTouch(wl_client* client, wl_resource* seat, uint32_t id) { bindTouch(client, seat, id); }
void seatRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_seat_interface kSeat = {getPointer, getKeyboard, getTouch, seatRelease};

void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* r = bindResource(client, &wl_seat_interface, version, id, &kSeat);
    if (r == nullptr) return;
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_TOUCH);
    if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(r, "seat0");
}

// The window, or the toplevel whose wl_surface has the number `id` (0: the window).
Surface* toplevelNamed(Server& server, std::uint32_t id) {
    Surface* s = server.toplevel();
    // An id that matches no toplevel leaves `s` at the window, so null means there is no window at
    // all.
    for (Surface* t : server.surfaces)
        if (id != 0 && t->role == "toplevel" && wl_resource_get_id(t->resource) == id) s = t;
    return s;
}

// The pointer to (x, y) of a toplevel's surface: a leave of the one it was on and an enter the
// first time, then motions.
void movePointer(Server& server, double x, double y, std::uint32_t id) {
    Surface* s = toplevelNamed(server, id);
    if (s == nullptr) return record("error pointer: no window");
    wl_client* client = wl_resource_get_client(s->resource);
    // Null when the pointer was on nothing or stays on the same surface, so a leave is sent only
    // on a real change.
    Surface* left = server.pointerFocus != s ? server.pointerFocus : nullptr;
    const bool entering = server.pointerFocus != s;
    server.pointerFocus = s;
    const uint32_t serial = wl_display_next_serial(server.display);
    for (wl_resource* p : server.pointers) {
        if (wl_resource_get_client(p) != client) continue;
        if (left != nullptr && wl_resource_get_client(left->resource) == client) wl_pointer_send_leave(p, serial, left->resource);
        // wl_fixed_t counts in 1/256, so 10.5 is sent as 2688 and fractional positions survive.
        if (entering) wl_pointer_send_enter(p, serial, s->resource, wl_fixed_from_double(x), wl_fixed_from_double(y));
        else wl_pointer_send_motion(p, 0, wl_fixed_from_double(x), wl_fixed_from_double(y));
        // The frame closes the group, letting the client take a leave and an enter as one change.
        if (wl_resource_get_version(p) >= WL_POINTER_FRAME_SINCE_VERSION) wl_pointer_send_frame(p);
    }
    record("pointer %g %g", x, y);
}

// The event carries no position: the client applies it where the last enter or motion put the
// pointer, so a pointer command has to come first.
void pressButton(Server& server, bool pressed) {
    Surface* s = server.pointerFocus;
    if (s == nullptr) return record("error button: the pointer is on no window");
    const uint32_t serial = wl_display_next_serial(server.display);
    const uint32_t state = pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
    for (wl_resource* p : server.pointers) {
        if (wl_resource_get_client(p) != wl_resource_get_client(s->resource)) continue;
        wl_pointer_send_button(p, serial, 0, BTN_LEFT, state);
        if (wl_resource_get_version(p) >= WL_POINTER_FRAME_SINCE_VERSION) wl_pointer_send_frame(p);
    }
    record("button %s", pressed ? "press" : "release");
}

void dump(Server& server, const std::string& path, std::uint32_t id) {
    Surface* s = toplevelNamed(server, id);
    if (s == nullptr || s->pixels.empty()) return record("error dump: no picture");
    graphics::Surface picture(s->bufferWidth, s->bufferHeight);
    // std::copy checks no bounds; this relies on `pixels` holding no more than bufferWidth *
    // bufferHeight values.
    std::copy(s->pixels.begin(), s->pixels.end(), picture.pixels().begin());
    std::string error;
    if (!graphics::writePng(picture, path, &error)) return record("error dump: %s", error.c_str());
    // Printed after the file is written, so a test that has read this line can open it. The size
    // is in buffer pixels, not logical ones.
    record("dumped %s %dx%d", path.c_str(), s->bufferWidth, s->bufferHeight);
}

// The output's global goes: its clients are told, the window leaves it, and its resources
// stay (inert) until the clients release them.
void removeOutput(Server& server, Output& o) {
    std::erase(server.windowOutputs, &o);
    for (Surface* s : server.surfaces)
        if (s->mapped) server.updateEntered(*s);
    wl_global_destroy(o.global);
    o.global = nullptr;
    record("removed output %d", o.index);
}

Output* outputAt(Server& server, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= server.outputs.size()) return nullptr;
    return server.outputs[static_cast<std::size_t>(index)].get();
}

void sendConfigure(Surface& s, int width, int height, wl_array* states) {
    xdg_toplevel_send_configure(s.toplevel, width, height, states);
    const uint32_t serial = wl_display_next_serial(s.server->display);
    xdg_surface_send_configure(s.xdgSurface, serial);
    record("configure %u", serial);
}

void configureWindow(Server& server, std::istringstream& in, const std::string& line) {
    int width = -1, height = -1;
    in >> width >> height;
    std::vector<std::string> words;
    std::uint32_t id = 0;
    for (std::string word; in >> word;) {
        if (word[0] == '@') id = static_cast<std::uint32_t>(std::strtoul(word.c_str() + 1, nullptr, 10));
        else words.push_back(word);
    }
    Surface* s = toplevelNamed(server, id);
    if (s == nullptr || s->toplevel == nullptr || s->xdgSurface == nullptr || width < 0 || height < 0)
        return record("error %s", line.c_str());
    wl_array states;
    wl_array_init(&states);
    for (const std::string& name : words) {
        const uint32_t state = name == "maximized"  ? XDG_TOPLEVEL_STATE_MAXIMIZED
                               : name == "fullscreen" ? XDG_TOPLEVEL_STATE_FULLSCREEN
                               : name == "resizing"   ? XDG_TOPLEVEL_STATE_RESIZING
                               : name == "activated"  ? XDG_TOPLEVEL_STATE_ACTIVATED
                                                      : 0;
        if (state == 0) {
            wl_array_release(&states);
            return record("error %s", line.c_str());
        }
        *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = state;
    }
    sendConfigure(*s, width, height, &states);
    wl_array_release(&states);
}

int stormTick(void* data) {
    auto& server = *static_cast<Server*>(data);
    Server::Storm& storm = server.storm;
    Surface* s = server.toplevel();
    if (s == nullptr || s->toplevel == nullptr || s->xdgSurface == nullptr) {
        wl_event_source_remove(storm.timer);
        storm.timer = nullptr;
        return 0;
    }
    const bool second = storm.count++ % 2 == 1 && storm.width2 > 0;
    if (storm.fractional) {
        for (wl_resource* r : server.fractionals)
            wp_fractional_scale_v1_send_preferred_scale(r, static_cast<uint32_t>(second ? storm.width2 : storm.width));
        wl_event_source_timer_update(storm.timer, storm.periodMs);
        return 0;
    }
    wl_array states;
    wl_array_init(&states);
    sendConfigure(*s, second ? storm.width2 : storm.width, second ? storm.height2 : storm.height, &states);
    wl_array_release(&states);
    wl_event_source_timer_update(storm.timer, storm.periodMs);
    return 0;
}

void startStorm(Server& server, std::istringstream& in, const std::string& line) {
    Server::Storm& storm = server.storm;
    if (storm.timer != nullptr) wl_event_source_remove(storm.timer);
    storm = {};
    std::string first;
    in >> first;
    if (first == "stop") return;
    const bool fractional = first == "fractional";
    if (fractional) in >> first;
    int period = 0, width = -1, height = -1, width2 = 0, height2 = 0;
    std::istringstream(first) >> period;
    if (fractional) {
        // The two scales, in the fields of the two sizes.
        in >> width >> width2;
        if (period < 1 || width < 1 || width2 < 1) return record("error %s", line.c_str());
    } else {
        in >> width >> height;
        if (!(in >> width2 >> height2)) width2 = height2 = 0;
        if (period < 1 || width < 0 || height < 0 || width2 < 0 || height2 < 0 || server.toplevel() == nullptr)
            return record("error %s", line.c_str());
    }
    storm = {period, width, height, width2, height2, fractional, 0, nullptr};
    storm.timer = wl_event_loop_add_timer(wl_display_get_event_loop(server.display), stormTick, &server);
    stormTick(&server);
}

int refresh(void* data) {
    auto& server = *static_cast<Server*>(data);
    answerFrames(server, false);
    wl_event_source_timer_update(server.refreshTimer, server.framePeriodMs);
    return 0;
}

void command(Server& server, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "scale") {
        int index = -1;
        std::int32_t scale = 0;
        in >> index >> scale;
        Output* o = outputAt(server, index);
        if (o == nullptr || scale < 1) return record("error %s", line.c_str());
        o->scale = scale;
        for (wl_resource* r : o->resources) sendOutputState(r, *o);
    } else if (verb == "fractional") {
        long long per120 = 0;
        in >> per120;
        if (per120 < 1 || per120 > UINT32_MAX) return record("error %s", line.c_str());
        server.preferredScale = static_cast<std::uint32_t>(per120);
        for (wl_resource* r : server.fractionals) wp_fractional_scale_v1_send_preferred_scale(r, server.preferredScale);
    } else if (verb == "remove" && line.find("zxdg_decoration_manager_v1") != std::string::npos) {
        if (server.decorationGlobal == nullptr) return record("error %s", line.c_str());
        wl_global_remove(server.decorationGlobal);
        server.decorationGlobal = nullptr;
        record("removed zxdg_decoration_manager_v1");
    } else if (verb == "remove") {
        int index = -1;
        in >> index;
        Output* o = outputAt(server, index);
        if (o == nullptr || o->global == nullptr) return record("error %s", line.c_str());
        removeOutput(server, *o);
    } else if (verb == "enter" || verb == "leave") {
        int index = -1;
        in >> index;
        Output* o = outputAt(server, index);
        if (o == nullptr) return record("error %s", line.c_str());
        std::erase(server.windowOutputs, o);
        if (verb == "enter") server.windowOutputs.push_back(o);
        for (Surface* s : server.surfaces)
            if (s->mapped) server.updateEntered(*s);
    } else if (verb == "pointer") {
        double x = 0, y = 0;
        std::uint32_t surface = 0;
        in >> x >> y >> surface;
        movePointer(server, x, y, surface);
    } else if (verb == "button") {
        std::string state;
        in >> state;
        if (state != "press" && state != "release") return record("error %s", line.c_str());
        pressButton(server, state == "press");
    } else if (verb == "touch") {
        std::string step;
        int finger = -1;
        double x = 0, y = 0;
        in >> step;
        if (step != "cancel") in >> finger;
        if (step == "down" || step == "motion") in >> x >> y;
        if (!in && step != "cancel") return record("error %s", line.c_str());
        touch(server, step, finger, x, y);
    } else if (verb == "key") {
        std::string name, modifier;
        in >> name >> modifier;
        if (name.empty() || (!modifier.empty() && modifier != "ctrl")) return record("error %s", line.c_str());
        pressKey(server, name, modifier == "ctrl");
    } else if (verb == "dump") {
        std::string path;
        std::uint32_t surface = 0;
        in >> path >> surface;
        dump(server, path, surface);
    } else if (verb == "configure") {
        configureWindow(server, in, line);
    } else if (verb == "storm") {
        startStorm(server, in, line);
    } else if (verb == "drag") {
        startDrag(server, in, line);
    } else if (verb == "frame") {
        answerFrames(server);
    } else if (verb == "ping") {
        int times = 1;
        in >> times;
        for (int i = 0; i < std::clamp(times, 1, 1000); ++i) ping(server);
    } else if (verb == "close") {
        std::uint32_t surface = 0;
        in >> surface;
        if (Surface* s = toplevelNamed(server, surface); s && s->toplevel) xdg_toplevel_send_close(s->toplevel);
    } else if (verb == "sync") {
        // A test may then see what a client does with input that is there to read, not on its way.
        wl_display_flush_clients(server.display);
        record("synced");
    } else if (!verb.empty()) {
        record("error unknown command %s", verb.c_str());
    }
}

struct Control {
    Server* server = nullptr;
    int fd = -1;
    // Bytes after the last newline, kept for the next call.
    std::string buffer;
};

int controlReadable(int fd, uint32_t, void* data) {
    auto& c = *static_cast<Control*>(data);
    char chunk[512];
    // Reads until the FIFO is empty, which relies on O_NONBLOCK: a blocking descriptor would stall
    // the whole loop here. If "sca" arrives first and "le 0 2\nsync\n" later, the first call runs
    // nothing and the second runs "scale 0 2", then "sync".
    ssize_t n = 0;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) c.buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = c.buffer.find('\n')) != std::string::npos;) {
        const std::string line = c.buffer.substr(0, end);
        c.buffer.erase(0, end + 1);
        command(*c.server, line);
    }
    return 0;
}

// Each wl_buffer and wl_shm_pool a client makes is recorded: a client that draws (and makes
// buffers) on every change shows it so, even where none of them is committed, and one that
// maps new memory for each buffer shows that.
void resourceCreated(wl_listener*, void* data) {
    auto* resource = static_cast<wl_resource*>(data);
    const char* name = wl_resource_get_class(resource);
    if (std::strcmp(name, "wl_buffer") == 0 || std::strcmp(name, "wl_shm_pool") == 0) record("new %s", name);
}
void watchClient(wl_listener*, void* data) {
    // One listener a client, kept to the end: a listener is a link in one client's list.
    static std::vector<std::unique_ptr<wl_listener>> listeners;
    listeners.push_back(std::make_unique<wl_listener>());
    listeners.back()->notify = resourceCreated;
    wl_client_add_resource_created_listener(static_cast<wl_client*>(data), listeners.back().get());
}

// Called from the event loop, not in signal context. It makes wl_display_run() return, so that
// main() goes on to its cleanup.
int stop(int, void* data) {
    wl_display_terminate(static_cast<wl_display*>(data));
    return 0;
}

struct Options {
    std::string socket = "wayland-test";
    int outputs = 1;
    int oldOutputs = 0;
    long long scale = 1;
    long long fractional = 0;    // 0: the outputs' scale
    std::pair<int, int> firstConfigure;
    bool firstMaximized = false;
    std::string without = ",";   // ",GLOBAL,GLOBAL,"
    bool release = true;
    bool framesOnCommand = false;
    int framePeriodMs = 0;     // with framesOnCommand: answered every so many ms too
    std::string keymap = "us";
    std::string decoration = "server";
};

// `text` into `into` where it is a whole decimal number in [low, high].
template <class Number>
bool takeNumber(Number& into, const std::string& text, long long low, long long high) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long long n = std::stoll(text);
    if (n < low || n > high) return false;
    into = static_cast<Number>(n);
    return true;
}

struct Option {
    const char* name;
    bool (*take)(Options& options, const std::string& value);   // false: a value it cannot take
};

const Option kOptions[] = {
    {"socket", [](Options& o, const std::string& v) { return !(o.socket = v).empty(); }},
    {"outputs", [](Options& o, const std::string& v) { return takeNumber(o.outputs, v, 1, 8); }},
    {"old-outputs", [](Options& o, const std::string& v) { return takeNumber(o.oldOutputs, v, 0, 8); }},
    {"scale", [](Options& o, const std::string& v) { return takeNumber(o.scale, v, 1, INT32_MAX); }},
    {"fractional", [](Options& o, const std::string& v) { return takeNumber(o.fractional, v, 1, UINT32_MAX); }},
    {"without", [](Options& o, const std::string& v) { o.without = "," + v + ","; return true; }},
    {"first-configure", [](Options& o, const std::string& v) {
         const std::size_t x = v.find('x'), comma = v.find(',');
         o.firstMaximized = comma != std::string::npos && v.substr(comma) == ",maximized";
         return x != std::string::npos && (comma == std::string::npos || o.firstMaximized) &&
                takeNumber(o.firstConfigure.first, v.substr(0, x), 0, INT32_MAX) &&
                takeNumber(o.firstConfigure.second, v.substr(x + 1, comma == std::string::npos ? std::string::npos : comma - x - 1), 0, INT32_MAX);
     }},
    {"release", [](Options& o, const std::string& v) { o.release = v == "at-commit"; return v == "at-commit" || v == "never"; }},
    {"frames", [](Options& o, const std::string& v) {
         o.framesOnCommand = v != "at-commit";
         return v == "at-commit" || v == "on-command" || takeNumber(o.framePeriodMs, v, 1, 1000);
     }},
    {"keymap", [](Options& o, const std::string& v) { return !(o.keymap = v).empty(); }},
    {"decoration", [](Options& o, const std::string& v) {
         o.decoration = v;
         return v == "server" || v == "client" || v == "unknown" || v == "flap" || v == "early";
     }},
};

// The options from the command line; none, with a message, if one is unknown or wrong.
std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        const Option* option = nullptr;
        for (const Option& o : kOptions)
            if (arg.rfind("--", 0) == 0 && equals != std::string::npos && arg.substr(2, equals - 2) == o.name) option = &o;
        if (option == nullptr || !option->take(options, arg.substr(equals + 1))) {
            std::fprintf(stderr, "wayland_test_compositor: cannot take %s (see the usage in its main.cpp)\n", arg.c_str());
            return std::nullopt;
        }
    }
    return options;
}

} // namespace
} // namespace testcompositor

int main(int argc, char** argv) {
    using namespace testcompositor;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) {
        std::fprintf(stderr, "wayland_test_compositor: XDG_RUNTIME_DIR is not set\n");
        return 1;
    }
    const std::optional<Options> options = parseOptions(argc, argv);
    if (!options) return 2;
    const std::string& socket = options->socket;
    const auto offered = [&](const char* global) { return options->without.find("," + std::string(global) + ",") == std::string::npos; };

    Server server;
    g_server = &server;
    server.preferredScale =
        static_cast<std::uint32_t>(std::min<long long>(options->fractional > 0 ? options->fractional : options->scale * 120, UINT32_MAX));
    server.releaseBuffers = options->release;
    server.framesOnCommand = options->framesOnCommand;
    server.framePeriodMs = options->framePeriodMs;
    server.firstConfigure = options->firstConfigure;
    server.firstMaximized = options->firstMaximized;
    server.display = wl_display_create();
    if (server.display == nullptr || wl_display_add_socket(server.display, socket.c_str()) != 0) {
        std::fprintf(stderr, "wayland_test_compositor: cannot listen on %s/%s\n", runtime, socket.c_str());
        return 1;
    }
    if (!loadKeymap(options->keymap)) {
        std::fprintf(stderr, "wayland_test_compositor: cannot compile the keymap %s\n", options->keymap.c_str());
        return 1;
    }
    wl_display_init_shm(server.display);
    offerCompositor(server);
    offerSubcompositor(server);
    offerShell(server);
    offerSeat(server);
    if (offered("wp_viewporter")) offerViewporter(server);
    if (offered("wp_fractional_scale_manager_v1")) offerFractionalScale(server);
    server.decorationAnswer = options->decoration;
    if (offered("zxdg_decoration_manager_v1")) offerDecoration(server);
    for (int i = 0; i < options->outputs + options->oldOutputs; ++i) {
        auto o = std::make_unique<Output>();
        o->index = i;
        o->scale = static_cast<int>(options->scale);
        o->version = i < options->outputs ? 4 : 1;
        offerOutput(server, *o);
        server.outputs.push_back(std::move(o));
    }
    server.windowOutputs.push_back(server.outputs.front().get());

    const std::string fifo = std::string(runtime) + "/" + socket + ".control";
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        std::fprintf(stderr, "wayland_test_compositor: cannot make %s: %s\n", fifo.c_str(), std::strerror(errno));
        return 1;
    }
    Control control{&server, open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), {}};
    // Our own writer keeps the FIFO from reading as closed between the test's writes.
    const int keepOpen = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    wl_event_loop* loop = wl_display_get_event_loop(server.display);
    wl_event_loop_add_fd(loop, control.fd, WL_EVENT_READABLE, controlReadable, &control);
    wl_event_loop_add_signal(loop, SIGTERM, stop, server.display);
    wl_event_loop_add_signal(loop, SIGINT, stop, server.display);

    if (server.framePeriodMs > 0) {
        server.refreshTimer = wl_event_loop_add_timer(loop, refresh, &server);
        wl_event_source_timer_update(server.refreshTimer, server.framePeriodMs);
    }

    wl_listener clientCreated{};
    clientCreated.notify = watchClient;
    wl_display_add_client_created_listener(server.display, &clientCreated);

    record("ready %s", socket.c_str());
    wl_display_run(server.display);

    wl_display_destroy_clients(server.display);
    wl_display_destroy(server.display);
    close(keepOpen);
    close(control.fd);
    unlink(fifo.c_str());
    return 0;
}

namespace testcompositor {

void answerFrames(Server& server, bool recorded) {
    const std::vector<wl_resource*> held = std::move(server.heldFrames);
    server.heldFrames.clear();
    for (wl_resource* callback : held) {
        wl_resource_set_destructor(callback, nullptr);
        wl_callback_send_done(callback, 0);
        wl_resource_destroy(callback);
    }
    if (recorded) record("frames %zu", held.size());
}

void offerSeat(Server& server) { wl_global_create(server.display, &wl_seat_interface, 5, &server, bindSeat); }
void offerOutput(Server& server, Output& output) {
    output.global = wl_global_create(server.display, &wl_output_interface, output.version, &output, bindOutput);
}

} // namespace testcompositor
