// wl_keyboard: the keymap compiled with xkbcommon from the layout the compositor was started
// with, sent to every keyboard; keys pressed by the symbol they carry in that layout, with the
// modifiers a real compositor reports around them.
#include "Compositor.h"

#include <wayland-server-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace testcompositor {
namespace {

struct Keyboard {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    std::string text;                    // the keymap as sent, with its terminating NUL
    std::vector<wl_resource*> resources;
    wl_resource* focus = nullptr;        // the wl_surface that has it
};
Keyboard g_keyboard;

void keyboardRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_keyboard_interface kKeyboard = {keyboardRelease};
void keyboardGone(wl_resource* r) { std::erase(g_keyboard.resources, r); }

// The key whose first level carries `symbol` in the first layout; 0 if none does.
xkb_keycode_t keyOf(xkb_keysym_t symbol) {
    const xkb_keycode_t last = xkb_keymap_max_keycode(g_keyboard.keymap);
    for (xkb_keycode_t code = xkb_keymap_min_keycode(g_keyboard.keymap); code <= last; ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(g_keyboard.keymap, code, 0, 0, &syms) >= 1 && syms[0] == symbol) return code;
    }
    return 0;
}

void sendToClientOf(wl_resource* surface, const auto& send) {
    for (wl_resource* k : g_keyboard.resources)
        if (wl_resource_get_client(k) == wl_resource_get_client(surface)) send(k);
}

} // namespace

bool loadKeymap(const std::string& names) {
    const auto colon = names.find(':');
    const std::string layout = names.substr(0, colon);
    const std::string variant = colon == std::string::npos ? "" : names.substr(colon + 1);
    g_keyboard.context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (g_keyboard.context == nullptr) return false;
    const xkb_rule_names rules{nullptr, nullptr, layout.c_str(), variant.c_str(), nullptr};
    g_keyboard.keymap = xkb_keymap_new_from_names(g_keyboard.context, &rules, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (g_keyboard.keymap == nullptr) return false;
    char* text = xkb_keymap_get_as_string(g_keyboard.keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr) return false;
    g_keyboard.text.assign(text, std::strlen(text) + 1);
    std::free(text);
    return true;
}

void bindKeyboard(wl_client* client, wl_resource* seat, uint32_t id) {
    wl_resource* r = newResource(client, &wl_keyboard_interface, wl_resource_get_version(seat), id, &kKeyboard, nullptr,
                                 keyboardGone);
    if (r == nullptr) return;
    g_keyboard.resources.push_back(r);
    // In a file of its own, as the protocol has it: the client maps it.
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, g_keyboard.text.data(), g_keyboard.text.size()) != static_cast<ssize_t>(g_keyboard.text.size())) {
        if (fd >= 0) close(fd);
        return record("error keymap: %s", std::strerror(errno));
    }
    wl_keyboard_send_keymap(r, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(g_keyboard.text.size()));
    close(fd);
    if (wl_resource_get_version(r) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) wl_keyboard_send_repeat_info(r, 0, 0);
}

void pressKey(Server& server, const std::string& name, bool control) {
    Surface* s = server.toplevel();
    const xkb_keysym_t symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    const xkb_keycode_t code = symbol == XKB_KEY_NoSymbol ? 0 : keyOf(symbol);
    if (s == nullptr || code == 0) return record("error key %s: %s", name.c_str(), s == nullptr ? "no window" : "on no key");
    // The window gets the keyboard first, as an activated window does.
    if (g_keyboard.focus != s->resource) {
        const uint32_t serial = wl_display_next_serial(server.display);
        const bool before = std::any_of(server.surfaces.begin(), server.surfaces.end(),
                                        [](const Surface* t) { return t->resource == g_keyboard.focus; });
        if (g_keyboard.focus != nullptr && before)
            sendToClientOf(g_keyboard.focus, [&](wl_resource* k) { wl_keyboard_send_leave(k, serial, g_keyboard.focus); });
        wl_array none;
        wl_array_init(&none);
        sendToClientOf(s->resource, [&](wl_resource* k) { wl_keyboard_send_enter(k, serial, s->resource, &none); });
        wl_array_release(&none);
        g_keyboard.focus = s->resource;
    }
    const xkb_mod_index_t ctrl = xkb_keymap_mod_get_index(g_keyboard.keymap, XKB_MOD_NAME_CTRL);
    const uint32_t held = control && ctrl != XKB_MOD_INVALID ? 1u << ctrl : 0;
    const auto modifiers = [&](uint32_t depressed) {
        const uint32_t serial = wl_display_next_serial(server.display);
        sendToClientOf(s->resource, [&](wl_resource* k) { wl_keyboard_send_modifiers(k, serial, depressed, 0, 0, 0); });
    };
    if (held != 0) modifiers(held);
    for (const uint32_t state : {WL_KEYBOARD_KEY_STATE_PRESSED, WL_KEYBOARD_KEY_STATE_RELEASED}) {
        const uint32_t serial = wl_display_next_serial(server.display);
        // Evdev codes, X key codes less 8.
        sendToClientOf(s->resource, [&](wl_resource* k) { wl_keyboard_send_key(k, serial, 0, code - 8, state); });
    }
    if (held != 0) modifiers(0);
    record("key %s%s", control ? "ctrl+" : "", name.c_str());
}

} // namespace testcompositor
