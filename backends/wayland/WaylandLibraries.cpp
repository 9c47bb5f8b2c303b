#include "backends/wayland/WaylandLibraries.h"

#include "toolkit/SharedLibrary.h"

#include <cerrno>
#include <cstdio>

namespace backends {

#define REGION_DEMO_DEFINE(name) decltype(&::name) name = nullptr;
// Null until their library is loaded: calling one earlier jumps through a null pointer.
REGION_DEMO_WAYLAND_CLIENT_FUNCTIONS(REGION_DEMO_DEFINE)
REGION_DEMO_WAYLAND_CURSOR_FUNCTIONS(REGION_DEMO_DEFINE)
REGION_DEMO_XKBCOMMON_FUNCTIONS(REGION_DEMO_DEFINE)
#undef REGION_DEMO_DEFINE

namespace {

// Loads `file` once; where it cannot be, says so once, as what the program goes without.
bool loadOnce(const char* file, std::span<const toolkit::LibraryFunction> functions, const char* without) {
    const std::optional<std::string> problem = toolkit::loadLibrary(file, functions);
    if (problem) std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, without, problem->c_str());
    return !problem;
}

wl_cursor_theme* loadThemeOnFirstCall(const char* name, int size, wl_shm* shm) {
    // The entry function must be in this list: were its pointer not replaced, the call below would
    // come back here without end.
    static const toolkit::LibraryFunction functions[] = {
        REGION_DEMO_LIBRARY_FUNCTION(wl_cursor_theme_load) REGION_DEMO_WAYLAND_CURSOR_FUNCTIONS(REGION_DEMO_LIBRARY_FUNCTION)};
    static const bool loaded = loadOnce("libwayland-cursor.so.0", functions, "no built-in pointer images");
    return loaded ? wl_cursor_theme_load(name, size, shm) : nullptr;
}

xkb_context* newContextOnFirstCall(xkb_context_flags flags) {
    static const toolkit::LibraryFunction functions[] = {
        REGION_DEMO_LIBRARY_FUNCTION(xkb_context_new) REGION_DEMO_XKBCOMMON_FUNCTIONS(REGION_DEMO_LIBRARY_FUNCTION)};
    // The static keeps a failure too: Keys::compile, which asks again at each new keymap while it
    // has no context, then gets null with no second attempt or message.
    static const bool loaded = loadOnce("libxkbcommon.so.0", functions, "keys are not read");
    return loaded ? xkb_context_new(flags) : nullptr;
}

} // namespace

decltype(&::wl_cursor_theme_load) wl_cursor_theme_load = loadThemeOnFirstCall;
decltype(&::xkb_context_new) xkb_context_new = newContextOnFirstCall;

std::optional<std::string> loadWaylandClient() {
    static const toolkit::LibraryFunction functions[] = {REGION_DEMO_WAYLAND_CLIENT_FUNCTIONS(REGION_DEMO_LIBRARY_FUNCTION)};
    static const std::optional<std::string> problem = toolkit::loadLibrary("libwayland-client.so.0", functions);
    return problem;
}

} // namespace backends
