// Measures a 60 Hz resize drag of a large window under the compositor for tests
// (tests/wayland/compositor), from the outside, side by side with its floor:
//   wayland_drag_probe frame <runs> <program>   the compositor draws no frame (it answers the
//                                               decoration request client-side): ours is drawn
//   wayland_drag_probe server <runs> <program>  the compositor draws the frame
// Each run starts a new compositor and program, sizes the window to 3,440 x 1,820 and drags it
// to 3,800 x 2,000 in 180 steps of 2 x 1, one every 16 ms, the frame callbacks answered at each
// step (the compositor's "drag"). It prints, as medians over the runs:
//   - the lag of the drag's commits in frames (the newest step configured when a commit came,
//     less the step whose size it shows): the largest of all runs and the median of each run's
//     largest, and how many commits lagged more than one frame;
//   - the steps whose frame callback went unanswered, because the program had committed
//     nothing since the step before (a frame missed);
//   - the program's CPU over the drag, and the CPU of painting as many frames at the drag's
//     final size with no configures: the same main window's client area at that size on the
//     offscreen backend, each frame an expose of all of it, in this process between the drags;
//     and their ratio;
//   - the time from a close, sent in the middle of a second drag, to the program's exit.
#include "ProbeCommand.h"

#include "backends/offscreen/OffscreenBackend.h"
#include "shell/Program.h"
#include "shell/Unit1.h"
#include "toolkit/TApplication.h"
#include "toolkit/decorations/WindowFrame.h"

// After the toolkit's headers: through the test harness it brings Xlib's macros (Status).
#include "TestCompositor.h"

#include <dirent.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using testsupport::Millis;
using testsupport::Process;

constexpr int kPeriodMs = 16;
constexpr int kSteps = 180;
constexpr graphics::SizeI kFrom{3440, 1820}, kTo{3800, 2000};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The CPU time all of `pid`'s threads have run, in seconds (the scheduler's, in ns).
double cpuSeconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    double total = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
        double ns = 0;
        if (in >> ns) total += ns / 1e9;
    }
    closedir(dir);
    return total;
}

double ownCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Drag {
    int commits = 0;
    int maxLag = 0;
    int lagging = 0;     // commits more than one frame behind
    int unmatched = 0;   // commits of a size no step asked for
    int missed = 0;      // steps with no frame callback to answer
    double cpu = 0;      // seconds
    graphics::SizeI last;   // the geometry of the last commit
    double closeMs = 0;
};

std::optional<Drag> failedAt(const char* step, Process& process) {
    std::fprintf(stderr, "wayland_drag_probe: no %s; %s\n", step, process.errors().c_str());
    return std::nullopt;
}

std::optional<Drag> drag(const std::string& mode, const std::string& program) {
    waylandtest::TestCompositor compositor(
        {"--frames=on-command", mode == "frame" ? "--decoration=client" : "--decoration=server"});
    Process process({program}, compositor.clientEnvironment());
    if (!compositor.waitFor(R"(commit surface=\d+ role=toplevel buffer=[1-9]\d*x\d+ .*)")) return failedAt("first frame", process);
    // A step short of the drag's first size, so that its first step is a new size too.
    compositor.command("configure " + std::to_string(kFrom.width - 2) + " " + std::to_string(kFrom.height - 1) + " activated");
    // The frame with the caption may come first, at the size before, and hold the callback.
    bool large = false;
    for (int i = 0; i < 100 && !large; ++i) {
        compositor.command("frame");
        large = compositor.waitFor(R"(commit surface=\d+ role=toplevel buffer=3[4-9]\d\dx\d+ .*)", Millis(200)).has_value();
    }
    if (!large) return failedAt("large frame", process);

    Drag d;
    const std::size_t first = compositor.lines().size();
    const double before = cpuSeconds(process.pid());
    compositor.command("drag " + std::to_string(kPeriodMs) + " " + std::to_string(kSteps) + " " + std::to_string(kFrom.width) +
                       " " + std::to_string(kFrom.height) + " " + std::to_string(kTo.width) + " " + std::to_string(kTo.height));
    if (!compositor.waitFor("drag done")) return failedAt("end of the drag", process);
    d.cpu = cpuSeconds(process.pid()) - before;

    const std::regex step(R"(drag (\d+) \d+x\d+ frames (\d+))");
    const std::regex commit(R"(drag-commit (-?\d+) (\d+)x(\d+) shows (-?\d+))");
    for (std::size_t i = first; i < compositor.lines().size(); ++i) {
        const std::string& line = compositor.lines()[i];
        std::smatch m;
        if (std::regex_match(line, m, step)) {
            if (std::stoi(m[1]) > 0 && std::stoi(m[2]) == 0) ++d.missed;
        } else if (std::regex_match(line, m, commit)) {
            ++d.commits;
            d.last = {std::stoi(m[2]), std::stoi(m[3])};
            const int shows = std::stoi(m[4]);
            if (shows < 0) {
                ++d.unmatched;
                continue;
            }
            const int lag = std::stoi(m[1]) - shows;
            d.maxLag = std::max(d.maxLag, lag);
            if (lag > 1) ++d.lagging;
        }
    }

    // The close in the middle of a drag back.
    compositor.command("drag " + std::to_string(kPeriodMs) + " 60 " + std::to_string(kTo.width) + " " + std::to_string(kTo.height) +
                       " " + std::to_string(kFrom.width) + " " + std::to_string(kFrom.height));
    if (!compositor.waitFor(R"(drag 30 .*)")) return failedAt("second drag", process);
    const auto t0 = std::chrono::steady_clock::now();
    compositor.command("close");
    const auto exit = process.waitExit(Millis(30000));
    const auto t1 = std::chrono::steady_clock::now();
    if (!exit) {
        process.kill(SIGKILL);
        process.waitExit();
        return failedAt("exit after the close", process);
    }
    if (*exit != 0) return failedAt("clean exit", process);
    d.closeMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    return d;
}

// The CPU of painting `frames` frames of the main window whose geometry is `geometry` (with
// our frame round it if `framed`): the client area drawn whole each time, the frame never
// (unchanged, it is not drawn again), on the offscreen backend, after one first paint at that
// size so that the buffer's pages are there, as in any steady painting.
double paintAtSize(bool framed, graphics::SizeI geometry, int frames) {
    toolkit::WindowStates states;
    states.ownFrame = true;
    const toolkit::FrameInsets border =
        framed ? toolkit::decorations::WindowFrame::layoutOf(states, true).border : toolkit::FrameInsets{};
    backends::OffscreenBackend::Options options;
    options.keepFrames = false;
    auto owned = std::make_unique<backends::OffscreenBackend>(options);
    backends::OffscreenBackend* backend = owned.get();
    TApplication app(std::move(owned));
    shell::applyResources(app);
    app.CreateForm(Form1);
    app.ShowMainForm();
    app.HandleMessage();
    backend->postResize({geometry.width - border.left - border.right, geometry.height - border.top - border.bottom});
    app.HandleMessage();
    const double before = ownCpuSeconds();
    for (int i = 0; i < frames; ++i) {
        backend->postExpose(Form1->ClientRect());
        app.HandleMessage();
    }
    return ownCpuSeconds() - before;
}

} // namespace

int main(int argc, char** argv) {
    const auto command = probeCommand("wayland_drag_probe", {"frame", "server"}, argc, argv);
    if (!command) return 2;
    std::vector<double> commits, maxLag, lagging, unmatched, missed, dragCpu, paintCpu, ratio, closeMs;
    try {
        for (int i = 0; i < command->count; ++i) {
            const auto d = drag(command->mode, command->program);
            if (!d) return 1;
            const double paint = paintAtSize(command->mode == "frame", d->last, d->commits);
            commits.push_back(d->commits);
            maxLag.push_back(d->maxLag);
            lagging.push_back(d->lagging);
            unmatched.push_back(d->unmatched);
            missed.push_back(d->missed);
            dragCpu.push_back(d->cpu * 1000);
            paintCpu.push_back(paint * 1000);
            ratio.push_back(paint > 0 ? d->cpu / paint : 0);
            closeMs.push_back(d->closeMs);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wayland_drag_probe: %s\n", e.what());
        return 1;
    }
    std::printf("drag_steps %d\n", kSteps);
    std::printf("drag_commits_median %.0f\n", median(commits));
    std::printf("drag_lag_max_frames %.0f\n", *std::max_element(maxLag.begin(), maxLag.end()));
    std::printf("drag_lag_max_frames_median %.0f\n", median(maxLag));
    std::printf("drag_commits_lagging_median %.0f\n", median(lagging));
    std::printf("drag_commits_unmatched_median %.0f\n", median(unmatched));
    std::printf("drag_frames_missed_median %.0f\n", median(missed));
    std::printf("drag_cpu_ms_median %.1f\n", median(dragCpu));
    std::printf("paint_cpu_ms_median %.1f\n", median(paintCpu));
    std::printf("drag_cpu_ratio_median %.2f\n", median(ratio));
    std::printf("close_ms_median %.1f\nclose_ms_max %.1f\n", median(closeMs), *std::max_element(closeMs.begin(), closeMs.end()));
    return 0;
}
