/*
 * Turns a few environment variables into a decision about where the window opens. One function
 * copies the process environment into a plain struct; the other decides from that struct and the
 * probe callback, without reading the environment itself. A caller can therefore adjust fields in
 * between, as main.cpp does for its command-line options. The tests run in order of preference,
 * and finding no window system is reported as text in the result.
 */
#include "shell/WindowSystemChoice.h"

#include <cstdlib>
#include <filesystem>

namespace shell {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Checks for empty again, since a struct not filled by variable() may hold an empty string.
bool set(const std::optional<std::string>& value) { return value && !value->empty(); }

} // namespace

WindowSystemEnvironment currentEnvironment() {
    WindowSystemEnvironment environment;
    environment.forced = variable("REGION_DEMO_BACKEND");
    environment.waylandDisplay = variable("WAYLAND_DISPLAY");
    environment.xDisplay = variable("DISPLAY");
    environment.waylandSocketGiven = variable("WAYLAND_SOCKET").has_value();
    if (const auto runtime = variable("XDG_RUNTIME_DIR")) {
        // With an error_code, a path that cannot be examined yields false instead of throwing.
        std::error_code error;
        environment.waylandSocket =
            std::filesystem::is_socket(std::filesystem::path(*runtime) / "wayland-0", error);
    }
    return environment;
}

WindowSystemChoice chooseWindowSystem(const WindowSystemEnvironment& environment, const WaylandProbe& probeWayland,
                                      const std::string& program) {
    // The match is exact, so "X11" is an error; "wayland" returns without calling the probe.
    if (set(environment.forced)) {
        if (*environment.forced == "wayland") return {WindowSystem::Wayland, {}};
        if (*environment.forced == "x11") return {WindowSystem::X11, {}};
        return {std::nullopt, "REGION_DEMO_BACKEND is \"" + *environment.forced + "\"; it takes wayland or x11"};
    }
    const bool waylandNamed = set(environment.waylandDisplay) || environment.waylandSocket || environment.waylandSocketGiven;
    std::optional<std::string> waylandProblem;
    if (waylandNamed) {
        waylandProblem = probeWayland();
        if (!waylandProblem) return {WindowSystem::Wayland, {}};
    }
    // Past this point waylandProblem holds a reason whenever waylandNamed is true, which the
    // dereference below relies on.
    if (set(environment.xDisplay)) return {WindowSystem::X11, {}};

    // One sentence: the probe's reason is a clause of it.
    const std::string wayland = !waylandNamed ? std::string("no Wayland compositor (WAYLAND_DISPLAY is not set)")
                                              : *waylandProblem + ',';
    return {std::nullopt, wayland + " and no X display (DISPLAY is not set); for a picture of the window without "
                                    "one, run " + program + " --snapshot=" + program + ".png; to see it, run it on a "
                                    "desktop session; xvfb-run -a " + program + " (from the package xvfb) runs it "
                                    "on Xvfb, a virtual X server, where nothing is visible"};
}

} // namespace shell
