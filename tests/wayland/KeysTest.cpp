// The keyboard's keymap as a compositor may send it: a size that lies about the file.
#include <gtest/gtest.h>

#include "backends/wayland/WaylandKeys.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

namespace {

std::string usKeymap() {
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                           xkb_context_unref);
    const xkb_rule_names names{nullptr, nullptr, "us", nullptr, nullptr};
    const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
    if (keymap == nullptr) return {};
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string out(text);
    free(text);
    return out;
}

const auto kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

int fileHolding(const std::string& bytes) {
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    return fd;
}

// Used to end the program by SIGBUS: the keymap was mapped at the size the compositor named
// and read past the file's end, up to the first NUL.
TEST(WaylandKeys, AKeymapSizeBeyondTheFilesEndReadsOnlyTheFile) {
    const std::string us = usKeymap();
    ASSERT_FALSE(us.empty()) << "xkbcommon cannot compile the us layout";
    const std::uint32_t ctrl = 1u << 2;   // Control's index in every keymap xkbcommon writes
    struct Case {
        const char* what;
        std::string file;
        bool closes;
    } const cases[] = {
        {"a keymap without its NUL, two pages short", us, true},
        {"a page of no NUL, no keymap", std::string(kPage, 'x'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        backends::wayland::Keys keys;
        const int fd = fileHolding(c.file);
        ASSERT_GE(fd, 0);
        const auto size = static_cast<std::uint32_t>(c.file.size() + 2 * kPage);
        keys.keymap(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
        keys.modifiers(ctrl, 0, 0, 0);
        EXPECT_EQ(keys.closesWindow(KEY_Q), c.closes);
    }
}

} // namespace
