#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell {

enum class WindowSystem { Wayland, X11 };

// What the environment says about the window systems within reach. Empty variables count
// as unset.
struct WindowSystemEnvironment {
    std::optional<std::string> forced;          // REGION_DEMO_BACKEND
    std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
    bool waylandSocket = false;                 // $XDG_RUNTIME_DIR/wayland-0 exists
    std::optional<std::string> xDisplay;        // DISPLAY
    bool waylandSocketGiven = false;            // WAYLAND_SOCKET is set (a compositor started us)
};

// The environment of this process, read once.
[[nodiscard]] WindowSystemEnvironment currentEnvironment();

struct WindowSystemChoice {
    std::optional<WindowSystem> kind;  // empty: `error` says why there is none
    std::string error;                // one line, without the program's name in front
};

// Tries the compositor: nullopt when it answers, else one line saying why not (without the
// program's name in front).
using WaylandProbe = std::function<std::optional<std::string>()>;

// Which window system the program opens its window on. Without REGION_DEMO_BACKEND: Wayland
// where a compositor is named (or handed over, or has the default socket) and `probeWayland` finds it
// answering, else X11 where DISPLAY names a server (whose backend reports for itself if it
// cannot be reached), else an error naming both, with the probe's reason where there was
// one. A forced backend is taken as it is, never exchanged for the other; an unknown name is
// an error. `probeWayland` is asked at most once, and only when its answer matters.
// `program` is named in the hint how to run it.
[[nodiscard]] WindowSystemChoice chooseWindowSystem(const WindowSystemEnvironment& environment,
                                                    const WaylandProbe& probeWayland, const std::string& program);

} // namespace shell
