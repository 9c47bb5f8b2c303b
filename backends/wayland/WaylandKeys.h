#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace backends::wayland {

// The keyboard as the compositor describes it: the keymap it sends (wl_keyboard.keymap,
// compiled with xkbcommon) and the modifiers and layout it reports (wl_keyboard.modifiers),
// so that keys are read by the symbols of the layout in use, never by their codes. Without a
// keymap, or with one it could not compile or that passes kMaxKeymapBytes, no key means
// anything. The keymap is compiled when a key is first pressed, not when it comes: start-up
// pays neither its time nor its memory.
class Keys {
public:
    static constexpr std::uint32_t kMaxKeymapBytes = 4u << 20;

    Keys();
    ~Keys();
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;

    // Takes `fd`, which it closes.
    void keymap(std::uint32_t format, int fd, std::uint32_t size);
    void modifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    // Whether the evdev key `key`, pressed now, is one of the window's close shortcuts: Ctrl+Q
    // or Ctrl+W, by the letter the layout in use puts on that key (its first layout's, where
    // that one has no Latin letter there), with no Shift, Alt or Super held.
    [[nodiscard]] bool closesWindow(std::uint32_t key);

private:
    struct Free {
        void operator()(xkb_context* c) const noexcept;
        void operator()(xkb_keymap* k) const noexcept;
        void operator()(xkb_state* s) const noexcept;
    };
    void compile();

    std::string text_;   // the keymap as sent, until it is compiled
    std::uint32_t depressed_ = 0, latched_ = 0, locked_ = 0, group_ = 0;   // as last reported
    std::unique_ptr<xkb_context, Free> context_;
    std::unique_ptr<xkb_keymap, Free> keymap_;
    std::unique_ptr<xkb_state, Free> state_;
};

} // namespace backends::wayland
