#include "backends/wayland/WaylandKeys.h"

#include "backends/wayland/WaylandLibraries.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace backends::wayland {

void Keys::Free::operator()(xkb_context* c) const noexcept { xkb_context_unref(c); }
void Keys::Free::operator()(xkb_keymap* k) const noexcept { xkb_keymap_unref(k); }
void Keys::Free::operator()(xkb_state* s) const noexcept { xkb_state_unref(s); }

Keys::Keys() = default;

Keys::~Keys() = default;

void Keys::keymap(std::uint32_t format, int fd, std::uint32_t size) {
    // A new keymap replaces the old one whatever comes of it: keys of the old one would lie,
    // and so would its modifiers until the new ones are told.
    text_.clear();
    state_.reset();
    keymap_.reset();
    depressed_ = latched_ = locked_ = group_ = 0;
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > kMaxKeymapBytes) {
        close(fd);
        return;
    }
    // Read, not mapped: a compositor may name a size beyond the file's end, and a mapping
    // read there ends the program by SIGBUS. A descriptor that is no file (a pipe) reads nothing.
    std::string text(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, text.data() + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // The text ends at its terminating NUL, which the size counts, or where the file does.
    text.resize(strnlen(text.data(), got));
    text.shrink_to_fit();
    text_ = std::move(text);
}

void Keys::compile() {
    if (context_ == nullptr) context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (context_ != nullptr)
        keymap_.reset(xkb_keymap_new_from_buffer(context_.get(), text_.data(), text_.size(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
    // Once tried, whatever came of it: a keymap that does not compile is not tried again.
    std::string().swap(text_);
    if (keymap_ != nullptr) state_.reset(xkb_state_new(keymap_.get()));
    if (state_ != nullptr) xkb_state_update_mask(state_.get(), depressed_, latched_, locked_, 0, 0, group_);
}

void Keys::modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    depressed_ = depressed;
    latched_ = latched;
    locked_ = locked;
    group_ = group;
    if (state_ != nullptr) xkb_state_update_mask(state_.get(), depressed, latched, locked, 0, 0, group);
}

bool Keys::closesWindow(std::uint32_t key) {
    if (!text_.empty()) compile();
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
