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
// And what a storm of scale changes costs:
//   wayland_close_probe scales <runs> <program>  1,000 changes of the preferred scale a second
//                                               (1.25 and 1.5 in turn), frame callbacks at
//                                               60 Hz: the program's CPU over 2 s, in cores,
//                                               and the frames it commits a second
#include "ProbeCommand.h"
#include "TestCompositor.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

using testsupport::Millis;
using testsupport::Process;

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

// The CPU time `pid` has used, user and system, in seconds.
double cpuSeconds(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return 0;
    char text[1024] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    // The fields after the command's name, which ends at the last ')': utime and stime are
    // the 12th and 13th of them.
    const char* rest = std::strrchr(text, ')');
    if (rest == nullptr || n == 0) return 0;
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct StormCost {
    double cores = 0;
    double framesPerSecond = 0;
};

std::optional<StormCost> scaleStorm(const std::string& program) {
    waylandtest::TestCompositor compositor({"--frames=16"});
    Process process({program}, compositor.clientEnvironment());
    if (!compositor.waitFor(kWindowFrame)) {
        (void)failedAt("first frame", process);
        return std::nullopt;
    }
    compositor.command("storm fractional 1 150 180");
    // Its record read meanwhile, as it grows: a full pipe would stop the compositor.
    const auto readFor = [&](Millis time) { (void)compositor.waitFor("(?!)", time); };
    readFor(Millis(500));
    const std::regex frame(kWindowFrame);
    const auto frames = [&] {
        compositor.command("sync");
        return std::count_if(compositor.lines().begin(), compositor.lines().end(),
                             [&](const std::string& l) { return std::regex_match(l, frame); });
    };
    const auto framesBefore = frames();
    const double before = cpuSeconds(process.pid());
    readFor(Millis(2000));
    const double after = cpuSeconds(process.pid());
    const auto framesAfter = frames();
    compositor.command("storm stop");
    process.kill(SIGTERM);
    process.waitExit();
    return StormCost{(after - before) / 2, static_cast<double>(framesAfter - framesBefore) / 2};
}

int scales(int runs, const std::string& program) {
    std::vector<double> cores, fps;
    for (int i = 0; i < runs; ++i) {
        const auto cost = scaleStorm(program);
        if (!cost) return 1;
        cores.push_back(cost->cores);
        fps.push_back(cost->framesPerSecond);
    }
    std::printf("storm_cpu_cores_median %.3f\nstorm_frames_per_second_median %.0f\n", median(cores), median(fps));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto command = probeCommand("wayland_close_probe", {"storm", "held", "box", "scales"}, argc, argv);
    if (!command) return 2;
    if (command->mode == "scales") {
        try {
            return scales(command->count, command->program);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "wayland_close_probe: %s\n", e.what());
            return 1;
        }
    }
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
