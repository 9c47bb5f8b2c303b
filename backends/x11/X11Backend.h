#pragma once

#include "toolkit/Backend.h"

#include <memory>
#include <string>

namespace backends {

struct X11Options {
    toolkit::ProgramIdentity identity;
    bool useShm = true;   // REGION_DEMO_NO_SHM=1 in the environment also turns it off
};

// Connects to $DISPLAY. Throws std::runtime_error whose what() is one line for stderr
// (no display, or unreachable, and how to run under Xvfb). Includes no X11 header.
[[nodiscard]] std::unique_ptr<toolkit::Backend> makeX11Backend(const X11Options& options);

} // namespace backends
