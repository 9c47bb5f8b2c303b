// The test compositor's entry: its globals, outputs, seat and control commands.
//
//   wayland_test_compositor [--socket=NAME] [--outputs=N] [--scale=N] [--fractional=PER120]
//                           [--without=GLOBAL[,GLOBAL...]]
//
// It listens on $XDG_RUNTIME_DIR/NAME and reads commands, one a line, from the FIFO
// $XDG_RUNTIME_DIR/NAME.control, which it makes (and removes at exit):
//   scale OUTPUT N        output OUTPUT's scale becomes N (wl_output.scale, done)
//   fractional PER120     the preferred scale of every surface (wp_fractional_scale_v1)
//   enter OUTPUT          the window is on OUTPUT too (wl_surface.enter on its surfaces)
//   leave OUTPUT          the window is no longer on OUTPUT (wl_surface.leave)
//   pointer X Y [SURFACE] the pointer to (X, Y) of the window's surface (or toplevel SURFACE's),
//                         logical, fractional
//   button press|release  the left button, where the pointer is
//   dump PATH [SURFACE]   the window's (or toplevel SURFACE's) last buffer to PATH as PNG,
//                         then "dumped PATH WxH"
//   close                 asks the window to close
//   configure W H [STATE]...  a configure of W x H to the window, with the states named
//                         (maximized, fullscreen, resizing, activated); records "configure SERIAL"
//   sync                  answers "synced": every command before it has been carried out
// It prints "ready NAME" once clients may connect, and the lines of record() as clients ask.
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
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void inertRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
// Keyboards and touches can only be released: the seat announces just a pointer, and no event is
// sent to them.
const struct wl_keyboard_interface kKeyboard = {inertRelease};
const struct wl_touch_interface kTouch = {inertRelease};

void getPointer(wl_client* client, wl_resource* seat, uint32_t id) {
    // Takes the seat's version, which the frame checks in movePointer() and pressButton() later
    // read back.
    wl_resource* r =
        newResource(client, &wl_pointer_interface, wl_resource_get_version(seat), id, &kPointer, nullptr, pointerGone);
    if (r == nullptr) return;
    g_server->pointers.push_back(r);
}
void getKeyboard(wl_client* client, wl_resource* seat, uint32_t id) {
    newResource(client, &wl_keyboard_interface, wl_resource_get_version(seat), id, &kKeyboard);
}
void getTouch(wl_client* client, wl_resource* seat, uint32_t id) {
    newResource(client, &wl_touch_interface, wl_resource_get_version(seat), id, &kTouch);
}
void seatRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_seat_interface kSeat = {getPointer, getKeyboard, getTouch, seatRelease};

void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* r = bindResource(client, &wl_seat_interface, version, id, &kSeat);
    if (r == nullptr) return;
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_POINTER);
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

Output* outputAt(Server& server, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= server.outputs.size()) return nullptr;
    return server.outputs[static_cast<std::size_t>(index)].get();
}

void configureWindow(Server& server, std::istringstream& in, const std::string& line) {
    // A missing number stays at -1 and is refused below, while 0 is let through: in xdg-shell it
    // leaves that dimension to the client.
    int width = -1, height = -1;
    in >> width >> height;
    Surface* s = server.toplevel();
    if (s == nullptr || s->toplevel == nullptr || s->xdgSurface == nullptr || width < 0 || height < 0)
        return record("error %s", line.c_str());
    wl_array states;
    wl_array_init(&states);
    for (std::string name; in >> name;) {
        // 0 can stand for an unknown name because the protocol's states start at 1.
        const uint32_t state = name == "maximized"  ? XDG_TOPLEVEL_STATE_MAXIMIZED
                               : name == "fullscreen" ? XDG_TOPLEVEL_STATE_FULLSCREEN
                               : name == "resizing"   ? XDG_TOPLEVEL_STATE_RESIZING
                               : name == "activated"  ? XDG_TOPLEVEL_STATE_ACTIVATED
                                                      : 0;
        if (state == 0) {
            // The array's storage is owned here, so each way out after wl_array_init has to
            // release it.
            wl_array_release(&states);
            return record("error %s", line.c_str());
        }
        *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = state;
    }
    xdg_toplevel_send_configure(s->toplevel, width, height, &states);
    wl_array_release(&states);
    // xdg_surface.configure must follow the toplevel's: it ends the sequence and carries the
    // serial that the client acknowledges.
    const uint32_t serial = wl_display_next_serial(server.display);
    xdg_surface_send_configure(s->xdgSurface, serial);
    record("configure %u", serial);
}

void command(Server& server, const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "scale") {
        // With its numbers left out, a command keeps these defaults, which the check below
        // refuses.
        int index = -1, scale = 0;
        in >> index >> scale;
        Output* o = outputAt(server, index);
        if (o == nullptr || scale < 1) return record("error %s", line.c_str());
        o->scale = scale;
        // The whole state is sent again, ending in the done that makes the new scale take effect.
        for (wl_resource* r : o->resources) sendOutputState(r, *o);
    } else if (verb == "fractional") {
        int per120 = 0;
        in >> per120;
        // The unit is 1/120, so 180 means a scale of 1.5.
        if (per120 < 1) return record("error %s", line.c_str());
        server.preferredScale = per120;
        for (wl_resource* r : server.fractionals)
            wp_fractional_scale_v1_send_preferred_scale(r, static_cast<uint32_t>(per120));
    } else if (verb == "enter" || verb == "leave") {
        int index = -1;
        in >> index;
        Output* o = outputAt(server, index);
        if (o == nullptr) return record("error %s", line.c_str());
        // Erasing first keeps an output from being listed twice after a second enter, and makes
        // leaving an absent one harmless.
        std::erase(server.windowOutputs, o);
        if (verb == "enter") server.windowOutputs.push_back(o);
        for (Surface* s : server.surfaces)
            if (s->mapped) server.updateEntered(*s);
    } else if (verb == "pointer") {
        double x = 0, y = 0;
        // Stays 0, meaning the window, when no surface is given.
        std::uint32_t surface = 0;
        in >> x >> y >> surface;
        movePointer(server, x, y, surface);
    } else if (verb == "button") {
        std::string state;
        in >> state;
        if (state != "press" && state != "release") return record("error %s", line.c_str());
        pressButton(server, state == "press");
    } else if (verb == "dump") {
        // Read up to the first blank, so a path cannot contain spaces.
        std::string path;
        std::uint32_t surface = 0;
        in >> path >> surface;
        dump(server, path, surface);
    } else if (verb == "configure") {
        configureWindow(server, in, line);
    } else if (verb == "close") {
        if (Surface* s = server.toplevel(); s && s->toplevel) xdg_toplevel_send_close(s->toplevel);
    } else if (verb == "sync") {
        // Lines run in order, so earlier commands are done here; clients need not have read their
        // events yet.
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

// Called from the event loop, not in signal context. It makes wl_display_run() return, so that
// main() goes on to its cleanup.
int stop(int, void* data) {
    wl_display_terminate(static_cast<wl_display*>(data));
    return 0;
}

// The first match wins, and the "=" is part of the prefix, so a bare "--scale" gives the fallback.
std::string option(int argc, char** argv, const std::string& name, const std::string& fallback) {
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
    return fallback;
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
    const std::string socket = option(argc, argv, "socket", "wayland-test");
    // atoi gives 0 for text that is no number, which becomes 1 here. At least one output therefore
    // exists for the front() below.
    const int outputs = std::clamp(std::atoi(option(argc, argv, "outputs", "1").c_str()), 1, 8);
    const int scale = std::max(1, std::atoi(option(argc, argv, "scale", "1").c_str()));
    // Commas at both ends make whole names match: ",wp_viewporter," is found, but a mere part of a
    // name is not.
    const std::string without = "," + option(argc, argv, "without", "") + ",";
    const auto offered = [&](const char* global) { return without.find("," + std::string(global) + ",") == std::string::npos; };

    Server server;
    g_server = &server;
    // Follows --scale unless given: a scale of 2 yields 240.
    server.preferredScale = std::max(1, std::atoi(option(argc, argv, "fractional", std::to_string(scale * 120)).c_str()));
    server.display = wl_display_create();
    if (server.display == nullptr || wl_display_add_socket(server.display, socket.c_str()) != 0) {
        std::fprintf(stderr, "wayland_test_compositor: cannot listen on %s/%s\n", runtime, socket.c_str());
        return 1;
    }
    wl_display_init_shm(server.display);
    offerCompositor(server);
    offerSubcompositor(server);
    offerShell(server);
    offerSeat(server);
    if (offered("wp_viewporter")) offerViewporter(server);
    if (offered("wp_fractional_scale_manager_v1")) offerFractionalScale(server);
    for (int i = 0; i < outputs; ++i) {
        auto o = std::make_unique<Output>();
        o->index = i;
        o->scale = scale;
        // The global keeps this Output's address. Moving the unique_ptr into the list afterwards
        // leaves the object where it is.
        offerOutput(server, *o);
        server.outputs.push_back(std::move(o));
    }
    server.windowOutputs.push_back(server.outputs.front().get());

    const std::string fifo = std::string(runtime) + "/" + socket + ".control";
    // A FIFO left by a run that was killed would make mkfifo fail.
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        std::fprintf(stderr, "wayland_test_compositor: cannot make %s: %s\n", fifo.c_str(), std::strerror(errno));
        return 1;
    }
    // The read end comes first: opened with O_NONBLOCK it needs no writer, whereas the write end
    // below would block without a reader.
    Control control{&server, open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), {}};
    // Our own writer keeps the FIFO from reading as closed between the test's writes.
    const int keepOpen = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    wl_event_loop* loop = wl_display_get_event_loop(server.display);
    wl_event_loop_add_fd(loop, control.fd, WL_EVENT_READABLE, controlReadable, &control);
    wl_event_loop_add_signal(loop, SIGTERM, stop, server.display);
    wl_event_loop_add_signal(loop, SIGINT, stop, server.display);

    // Socket and FIFO both exist by now, so a test may connect and send commands at once.
    record("ready %s", socket.c_str());
    wl_display_run(server.display);

    // Clients go first, while the lists that their destroy callbacks edit and the display are
    // still there.
    wl_display_destroy_clients(server.display);
    wl_display_destroy(server.display);
    close(keepOpen);
    close(control.fd);
    unlink(fifo.c_str());
    return 0;
}

namespace testcompositor {

// The version caps what a client can bind; 5 includes wl_pointer.frame, and 4 for outputs includes
// wl_output.name.
void offerSeat(Server& server) { wl_global_create(server.display, &wl_seat_interface, 5, &server, bindSeat); }
void offerOutput(Server& server, Output& output) {
    output.global = wl_global_create(server.display, &wl_output_interface, 4, &output, bindOutput);
}

} // namespace testcompositor
