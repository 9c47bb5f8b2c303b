// Measures how soon a program under the compositor for tests (tests/wayland/compositor)
// honours the user's close while that compositor is hostile, from the outside: the time from
// the close command (sent, and the compositor's answer that it has sent the close) to the
// program's exit, for a window of 3,800 x 2,000 under a 60 Hz storm of configures:
//   wayland_close_probe storm <runs> <program>  the storm alternates 3,800 x 2,000 and
//                                               3,808 x 2,004, as a resize drag's steps do
//   wayland_close_probe held <runs> <program>   no buffer is ever released, and caption
//                                               changes have taken every one; the storm keeps
//                                               the size
//   wayland_close_probe box <runs> <program>    the error box is up (a maximised configure of a
//                                               frame whose memory cannot be had), the storm to
//                                               the main window
// Each run starts a new compositor and program; the storm has run 1 s when the close comes.
#include "ProbeCommand.h"
#include "TestCompositorSupport.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using x11test::Millis;
using x11test::Process;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

constexpr const char* kWindowFrame = R"(commit surface=\d+ role=toplevel buffer=[1-9]\d*x\d+ .*buffer-damage=(?!none).*)";

// One run: the milliseconds from the close to the exit; none when the program did not get as
// far as the close, or did not exit cleanly within 30 s.
std::optional<double> failedAt(const char* step, Process& process) {
    std::fprintf(stderr, "wayland_close_probe: no %s; %s\n", step, process.errors().c_str());
    return std::nullopt;
}

std::optional<double> closeAfterStorm(const std::string& mode, const std::string& program) {
    const bool held = mode == "held";
    waylandtest::TestCompositor compositor(held ? std::vector<std::string>{"--release=never"} : std::vector<std::string>{});
    // The box comes up for a frame whose shared memory cannot be had: files held to 100 MB.
    const std::vector<std::string> argv =
        mode == "box" ? std::vector<std::string>{"/bin/sh", "-c", "trap '' XFSZ && ulimit -f 204800 && exec \"$0\"", program}
                      : std::vector<std::string>{program};
    Process process(argv, compositor.clientEnvironment());
    if (!compositor.waitFor(kWindowFrame)) return failedAt("first frame", process);
    compositor.command("configure 3800 2000 activated");
    // Less the title bar where the decoration library draws one.
    const auto large = compositor.waitFor(R"(commit surface=\d+ role=toplevel buffer=3800x(\d+) .*)");
    if (!large) return failedAt("large frame", process);
    const std::string row = std::to_string(std::stoi((*large)[1]) - 111) + ".5";
    if (held) {
        // Three more frames take the other three buffers; the fourth caption change has none.
        // (The paint area keeps to the bottom: the circles' centres are 111.5 above it.)
        const char* columns[] = {"60.5", "220.5", "140.5", "20.5"};
        for (int i = 0; i < 3; ++i) {
            compositor.command(std::string("pointer ") + columns[i] + " " + row);
            if (!compositor.waitFor(kWindowFrame)) return failedAt("frame of a caption", process);
        }
        compositor.command(std::string("pointer ") + columns[3] + " " + row);
        compositor.command("storm 16 3800 2000");
    } else {
        if (mode == "box") {
            compositor.command("configure 10000 10000 maximized activated");
            if (!compositor.waitFor("title region-demo")) return failedAt("error box", process);
        }
        compositor.command("storm 16 3800 2000 3808 2004");
    }
    for (int i = 0; i < 60; ++i)
        if (!compositor.waitFor(R"(configure \d+)")) return failedAt("storm", process);
    const auto t0 = std::chrono::steady_clock::now();
    compositor.command("close");
    const auto exit = process.waitExit(Millis(30000));
    const auto t1 = std::chrono::steady_clock::now();
    if (!exit) {
        process.kill(SIGKILL);
        process.waitExit();
        return std::nullopt;
    }
    // Ended by the compositor, which cut off a client that stopped reading: not a close.
    if (*exit != 0) return failedAt("clean exit", process);
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    const auto command = probeCommand("wayland_close_probe", {"storm", "held", "box"}, argc, argv);
    if (!command) return 2;
    std::vector<double> millis;
    int failed = 0;
    try {
        for (int i = 0; i < command->count; ++i) {
            if (const auto ms = closeAfterStorm(command->mode, command->program)) millis.push_back(*ms);
            else ++failed;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wayland_close_probe: %s\n", e.what());
        return 1;
    }
    if (millis.empty()) {
        std::fprintf(stderr, "wayland_close_probe: no run honoured the close within 30 s\n");
        std::printf("close_ms_median none\nclose_ms_max none\nruns_failed %d\n", failed);
        return 1;
    }
    std::printf("close_ms_median %.1f\nclose_ms_max %.1f\nruns_failed %d\n", median(millis),
                *std::max_element(millis.begin(), millis.end()), failed);
    return 0;
}
