#pragma once

#include "toolkit/Backend.h"

#include <memory>
#include <string>

namespace backends {

struct WaylandOptions {
    toolkit::ProgramIdentity identity;
};

// Connects to the compositor that WAYLAND_DISPLAY names (wayland-0 without it). Throws
// std::runtime_error whose what() is one line for stderr when none answers or it lacks what
// a window needs. Includes no Wayland header.
[[nodiscard]] std::unique_ptr<toolkit::Backend> makeWaylandBackend(const WaylandOptions& options);

} // namespace backends
