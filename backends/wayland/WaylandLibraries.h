#pragma once

#include <wayland-client-core.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>

// libwayland-client is loaded only once the program looks for a compositor, libxkbcommon only
// once a key is to be read and libwayland-cursor only for its built-in images, so that a
// program on X11 maps none of them. The pointers below take the functions' names in namespace
// backends: a call from the backend's code finds the pointer first and reads as usual.
#define REGION_DEMO_WAYLAND_CLIENT_FUNCTIONS(X)                                                     \
    X(wl_display_cancel_read) X(wl_display_connect) X(wl_display_disconnect)                        \
    X(wl_display_dispatch_pending) X(wl_display_flush) X(wl_display_get_error) X(wl_display_get_fd) \
    X(wl_display_get_protocol_error) X(wl_display_prepare_read) X(wl_display_read_events)           \
    X(wl_proxy_add_listener) X(wl_proxy_destroy) X(wl_proxy_get_user_data) X(wl_proxy_get_version)  \
    X(wl_proxy_marshal_flags) X(wl_proxy_set_user_data)
// Besides wl_cursor_theme_load, through which every other is reached.
#define REGION_DEMO_WAYLAND_CURSOR_FUNCTIONS(X)                                                     \
    X(wl_cursor_image_get_buffer) X(wl_cursor_theme_destroy) X(wl_cursor_theme_get_cursor)
// Besides xkb_context_new, through which every other is reached.
#define REGION_DEMO_XKBCOMMON_FUNCTIONS(X)                                                          \
    X(xkb_context_unref) X(xkb_keymap_key_get_syms_by_level)                                        \
    X(xkb_keymap_new_from_buffer) X(xkb_keymap_unref) X(xkb_keysym_to_lower)                        \
    X(xkb_state_key_get_one_sym) X(xkb_state_mod_name_is_active) X(xkb_state_new) X(xkb_state_unref) \
    X(xkb_state_update_mask)

namespace backends {

#define REGION_DEMO_DECLARE(name) extern decltype(&::name) name;
REGION_DEMO_WAYLAND_CLIENT_FUNCTIONS(REGION_DEMO_DECLARE)
REGION_DEMO_WAYLAND_CURSOR_FUNCTIONS(REGION_DEMO_DECLARE)
REGION_DEMO_XKBCOMMON_FUNCTIONS(REGION_DEMO_DECLARE)
#undef REGION_DEMO_DECLARE
// Until their library is loaded, these two load it on their first call and then answer as the
// library does; where it cannot be loaded, they say why on stderr, once, and return null, as
// the library does when it cannot make a theme or a context.
extern decltype(&::wl_cursor_theme_load) wl_cursor_theme_load;
extern decltype(&::xkb_context_new) xkb_context_new;

// Loads libwayland-client once for the rest of the process (toolkit::loadLibrary). nullopt
// when every function is there; else, on every call, why not: the loader's own words, which
// name the file and what it lacks.
[[nodiscard]] std::optional<std::string> loadWaylandClient();

} // namespace backends

// The protocols' inline functions, outside any namespace, call these by name: only calls are
// redirected, so the names above still declare and load the pointers.
#define wl_proxy_add_listener(...) ::backends::wl_proxy_add_listener(__VA_ARGS__)
#define wl_proxy_destroy(...) ::backends::wl_proxy_destroy(__VA_ARGS__)
#define wl_proxy_get_user_data(...) ::backends::wl_proxy_get_user_data(__VA_ARGS__)
#define wl_proxy_get_version(...) ::backends::wl_proxy_get_version(__VA_ARGS__)
#define wl_proxy_marshal_flags(...) ::backends::wl_proxy_marshal_flags(__VA_ARGS__)
#define wl_proxy_set_user_data(...) ::backends::wl_proxy_set_user_data(__VA_ARGS__)
#include <wayland-client-protocol.h>
