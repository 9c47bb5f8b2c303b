/*
 * Defines the pointers through which the backend calls the X libraries; they start null, so
 * loadXLibraries() must succeed before the first such call.
 */
#include "backends/x11/XLibraries.h"

#include "toolkit/SharedLibrary.h"

namespace backends {

// decltype doesn't evaluate its operand, so naming the global function here creates no link-time
// need for its library.
#define REGION_DEMO_DEFINE(name) decltype(&::name) name = nullptr;
REGION_DEMO_X11_FUNCTIONS(REGION_DEMO_DEFINE)
REGION_DEMO_XEXT_FUNCTIONS(REGION_DEMO_DEFINE)
REGION_DEMO_XRANDR_FUNCTIONS(REGION_DEMO_DEFINE)
#undef REGION_DEMO_DEFINE

namespace {

std::optional<std::string> load() {
    const toolkit::LibraryFunction x11[] = {REGION_DEMO_X11_FUNCTIONS(REGION_DEMO_LIBRARY_FUNCTION)};
    const toolkit::LibraryFunction xext[] = {REGION_DEMO_XEXT_FUNCTIONS(REGION_DEMO_LIBRARY_FUNCTION)};
    const toolkit::LibraryFunction xrandr[] = {REGION_DEMO_XRANDR_FUNCTIONS(REGION_DEMO_LIBRARY_FUNCTION)};
    // The first failure ends the load, leaving later libraries' pointers null.
    if (auto problem = toolkit::loadLibrary("libX11.so.6", x11)) return problem;
    if (auto problem = toolkit::loadLibrary("libXext.so.6", xext)) return problem;
    return toolkit::loadLibrary("libXrandr.so.2", xrandr);
}

} // namespace

std::optional<std::string> loadXLibraries() {
    // Threads racing here still run load() once; a failure is kept, not retried.
    static const std::optional<std::string> problem = load();
    return problem;
}

} // namespace backends
