#include "backends/wayland/WaylandKeys.h"

#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace backends::wayland {

void Keys::Free::operator()(xkb_context* c) const noexcept { xkb_context_unref(c); }
void Keys::Free::operator()(xkb_keymap* k) const noexcept { xkb_keymap_unref(k); }
void Keys::Free::operator()(xkb_state* s) const noexcept { xkb_state_unref(s); }

Keys::Keys() : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {}

Keys::~Keys() = default;

void Keys::keymap(std::uint32_t format, int fd, std::uint32_t size) {
    // A new keymap replaces the old one whatever comes of it: keys of the old one would lie.
    state_.reset();
    keymap_.reset();
    if (context_ == nullptr || format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > kMaxKeymapBytes) {
        close(fd);
        return;
    }
    // Private: from version 7 on the compositor may hand out a mapping it does not let us write.
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return;
    const auto* text = static_cast<const char*>(mapped);
    // The text ends at its terminating NUL, which the size counts, or at the size.
    const std::size_t length = strnlen(text, size);
    keymap_.reset(xkb_keymap_new_from_buffer(context_.get(), text, length, XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS));
    munmap(mapped, size);
    if (keymap_ != nullptr) state_.reset(xkb_state_new(keymap_.get()));
}

void Keys::modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    if (state_ != nullptr) xkb_state_update_mask(state_.get(), depressed, latched, locked, 0, 0, group);
}

bool Keys::closesWindow(std::uint32_t key) const {
    if (state_ == nullptr) return false;
    const auto active = [&](const char* modifier) {
        return xkb_state_mod_name_is_active(state_.get(), modifier, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    if (!active(XKB_MOD_NAME_CTRL) || active(XKB_MOD_NAME_SHIFT) || active(XKB_MOD_NAME_ALT) || active(XKB_MOD_NAME_LOGO))
        return false;
    // Evdev codes are X key codes less 8.
    const xkb_keycode_t code = key + 8;
    xkb_keysym_t symbol = xkb_state_key_get_one_sym(state_.get(), code);
    if (symbol > 0xFF) {
        const xkb_keysym_t* first = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_.get(), code, 0, 0, &first) == 1) symbol = first[0];
    }
    const xkb_keysym_t letter = xkb_keysym_to_lower(symbol);
    return letter == XKB_KEY_q || letter == XKB_KEY_w;
}

} // namespace backends::wayland
