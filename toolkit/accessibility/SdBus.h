#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

// libsystemd and what it links (libgcrypt, the compressors) are loaded only once a session
// bus may be there: a program that nobody can read pays nothing for them at start-up. The
// pointers below take the names of the library's functions, so that the code reads as usual.
// None of the functions listed waits for a peer.
#define REGION_DEMO_SD_BUS_FUNCTIONS(X)                                                                   \
    X(sd_bus_add_fallback_vtable) X(sd_bus_add_filter) X(sd_bus_add_match_async)                          \
    X(sd_bus_add_object_vtable) X(sd_bus_call_async) X(sd_bus_call_method_async) X(sd_bus_close_unref)    \
    X(sd_bus_error_set) X(sd_bus_get_events) X(sd_bus_get_fd) X(sd_bus_get_n_queued_write)                \
    X(sd_bus_get_timeout) X(sd_bus_get_unique_name) X(sd_bus_is_ready) X(sd_bus_message_append)           \
    X(sd_bus_message_close_container) X(sd_bus_message_enter_container) X(sd_bus_message_exit_container)  \
    X(sd_bus_message_get_sender) X(sd_bus_message_is_method_call) X(sd_bus_message_is_method_error)       \
    X(sd_bus_message_new_method_call) X(sd_bus_message_new_method_return) X(sd_bus_message_new_signal)    \
    X(sd_bus_message_open_container) X(sd_bus_message_read) X(sd_bus_message_set_auto_start)              \
    X(sd_bus_message_skip) X(sd_bus_message_unref) X(sd_bus_new) X(sd_bus_process)                        \
    X(sd_bus_reply_method_return) X(sd_bus_send) X(sd_bus_set_address) X(sd_bus_set_bus_client)           \
    X(sd_bus_set_fd) X(sd_bus_set_server) X(sd_bus_slot_unref) X(sd_bus_start)

namespace toolkit::atspi {

#define REGION_DEMO_DECLARE(name) extern decltype(&::name) name;
REGION_DEMO_SD_BUS_FUNCTIONS(REGION_DEMO_DECLARE)
#undef REGION_DEMO_DECLARE

// Loads libsystemd once for the rest of the process; false if it or a function is missing.
[[nodiscard]] bool loadSdBus();

// The session bus's address as libdbus and sd-bus find it (DBUS_SESSION_BUS_ADDRESS, else the
// socket $XDG_RUNTIME_DIR/bus), or empty when there is none to try.
[[nodiscard]] std::string sessionBusAddress();

struct MessageUnref { void operator()(sd_bus_message* m) const noexcept { sd_bus_message_unref(m); } };
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;
// Closing never waits for the peer to read what is still queued.
struct BusClose { void operator()(sd_bus* b) const noexcept { sd_bus_close_unref(b); } };
using BusPtr = std::unique_ptr<sd_bus, BusClose>;
// Dropping a pending call's slot cancels its callback.
struct SlotUnref { void operator()(sd_bus_slot* s) const noexcept { sd_bus_slot_unref(s); } };
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

// A table's head without the library's format marker, a data symbol that is not linked: the
// tables then carry no argument names, which only introspection would show.
#define REGION_DEMO_VTABLE_START                                                                 \
    {                                                                                            \
        .type = _SD_BUS_VTABLE_START, .flags = 0,                                                \
        .x = {.start = {.element_size = sizeof(sd_bus_vtable), .features = 0,                    \
                        .vtable_format_reference = nullptr}},                                    \
    }

} // namespace toolkit::atspi
