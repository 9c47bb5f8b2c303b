#pragma once

#include "toolkit/Backend.h"

#include <memory>
#include <string>

namespace backends {

struct X11Options {
    toolkit::ProgramIdentity identity;
    bool useShm = true;   // REGION_DEMO_NO_SHM=1 in the environment also turns it off
    // Device pixels per logical pixel; 0: GDK_SCALE's, the convention of X desktops for
    // dense screens (a whole number from 1 on), else 1. An X server has no scale of its own:
    // the window is the client size times it, drawn at it.
    int scale = 0;
    // How messages name where $DISPLAY's value came from: "--display" when an option set it.
    std::string displayOrigin = "DISPLAY";
};

// GDK_SCALE's value as a scale: a whole number from 1 to 8, else (unset, malformed) 1.
[[nodiscard]] int scaleFromGdkScale(const char* value);

// Connects to $DISPLAY. Throws std::runtime_error whose what() is one line for stderr
// (no display, or unreachable, and how to run under Xvfb). Includes no X11 header.
[[nodiscard]] std::unique_ptr<toolkit::Backend> makeX11Backend(const X11Options& options);

} // namespace backends
