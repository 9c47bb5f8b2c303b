// Measures programs on a private weston (nested in a private Xvfb) from the outside, by the
// request and event trace libwayland writes with WAYLAND_DEBUG=client, timestamped there:
//   wayland_probe startup <runs> <program>[,<program>...]
//                                            exec -> the first frame committed, and peak memory;
//                                            where the program asks for a frame callback with it,
//                                            the commit -> weston's answer (it has repainted the
//                                            screen with the frame), exec -> that answer (on
//                                            screen), and in how many runs the answer came within
//                                            one refresh and weston's presentation delay of the
//                                            commit (the frame made weston's first repaint after it)
//   wayland_probe latency <moves> <program>  wl_pointer.motion dispatched -> the commit of the
//                                            new label (XTest moves between the two circles)
// With WAYLAND_PROBE_SCALE=N (1 to 4) weston's output has that scale (--scale), the same
// 800 x 600 pixels on the X screen. The frame is the commit of the surface a wl_buffer of
// 284x237 times the scale was attached to. Printing the
// trace costs the measured program a few microseconds a message, so both figures are upper
// bounds, for the baseline as for region-demo.
#include "ProbeCommand.h"
#include "Weston.h"
#include "regions/Circles.h"
#include "toolkit/decorations/WindowFrame.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::Millis;
using testsupport::Process;

// libwayland's trace clock: microseconds of CLOCK_REALTIME, kept in 32 bits.
std::uint32_t traceNow() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.tv_sec) * 1000000u +
                                      static_cast<std::uint64_t>(t.tv_nsec / 1000));
}

// The create_buffer request of a frame of the window at `scale`: of its client area alone, or of
// its surface with the frame the program draws where the compositor draws none (weston).
std::string buffersOf(int scale) {
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    const graphics::SizeI client{284 * scale, 237 * scale};
    const graphics::SizeI framed = graphics::DeviceScale::integer(scale).toDevice(frame.surfaceSize({284, 237}));
    std::string sizes;
    for (const graphics::SizeI s : {client, framed})
        sizes += (sizes.empty() ? "" : "|") + std::to_string(s.width) + ", " + std::to_string(s.height) + ", " + std::to_string(s.width * 4);
    return "create_buffer\\(new id wl_buffer@(\\d+), \\d+, (?:" + sizes + "), ";
}

// Reads a growing trace line by line and keeps what the measures need.
class Trace {
public:
    Trace(Process& process, int scale)
        : process_(process), created_(buffersOf(scale)) {}

    struct Line { std::uint32_t micros = 0; std::string text; };
    // The next complete line, if one has come.
    std::optional<Line> next() {
        if (offset_ >= text_.size() || text_.find('\n', offset_) == std::string::npos) text_ = process_.errors();
        const std::size_t end = text_.find('\n', offset_);
        if (end == std::string::npos) return std::nullopt;
        std::string line = text_.substr(offset_, end - offset_);
        offset_ = end + 1;
        static const std::regex stamp(R"(^\[\s*(\d+)\.(\d{3})\])");
        std::smatch m;
        if (!std::regex_search(line, m, stamp)) return Line{0, line};
        return Line{static_cast<std::uint32_t>(std::stoul(m[1]) * 1000u + std::stoul(m[2])), line};
    }
    // Whether `line` commits the surface that shows the 284x237 frame; learns that surface.
    bool isFrameCommit(const std::string& line) {
        static const std::regex attached(R"(-> wl_surface@(\d+)\.attach\(wl_buffer@(\d+),)");
        static const std::regex frame(R"(-> wl_surface@(\d+)\.frame\(new id wl_callback@(\d+)\))");
        std::smatch m;
        if (std::regex_search(line, m, created_)) frameBuffers_.insert(m[1]);
        else if (std::regex_search(line, m, attached) && frameBuffers_.count(m[2]) != 0) surface_ = m[1];
        else if (std::regex_search(line, m, frame) && m[1] == surface_) callback_ = m[2];
        return !surface_.empty() && line.find("-> wl_surface@" + surface_ + ".commit()") != std::string::npos;
    }

    // Whether `line` is the compositor's answer to the frame callback asked for with the last
    // frame committed: it has repainted with that frame.
    [[nodiscard]] bool isFrameDone(const std::string& line) const {
        return !callback_.empty() && line.find(" wl_callback@" + callback_ + ".done(") != std::string::npos;
    }

private:
    Process& process_;
    std::regex created_;
    std::string callback_;
    std::string text_;
    std::size_t offset_ = 0;
    std::set<std::string> frameBuffers_;
    std::string surface_;
};

// weston's x11 output refreshes at 60 Hz and is presented, and its frame callbacks answered,
// 10 ms after each repaint; it repaints at most one refresh after a commit (an idle weston 9.7
// ms after it). A frame callback answered sooner than this after the commit was answered by
// the first repaint after it; one that missed it is answered a refresh later (about 36 ms).
constexpr double kFirstRepaintMs = 1000.0 / 60 + 10;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The compositor: its output at `scale`, the same size on the X screen.
std::unique_ptr<waylandtest::Weston> startWeston(int scale) {
    if (scale == 1) return std::make_unique<waylandtest::Weston>();
    return std::make_unique<waylandtest::Weston>(std::vector<std::string>{
        "--weston-size=" + std::to_string(waylandtest::Weston::kWidth / scale) + "x" +
            std::to_string(waylandtest::Weston::kHeight / scale),
        "--weston-arg=--scale=" + std::to_string(scale)});
}

std::unique_ptr<Process> launch(waylandtest::Weston& weston, const std::string& program) {
    auto env = weston.clientEnvironment();
    env["WAYLAND_DEBUG"] = "client";
    return std::make_unique<Process>(std::vector<std::string>{program}, env);
}

// Waits for the first frame committed; its trace time.
std::optional<std::uint32_t> firstCommit(Trace& trace, Process& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        while (auto line = trace.next()) {
            if (trace.isFrameCommit(line->text)) return line->micros;
        }
        if (process.waitExit(Millis(0))) return std::nullopt;
        std::this_thread::sleep_for(Millis(1));
    }
    return std::nullopt;
}

// After the first frame's commit: the trace time of weston's answer to its frame callback,
// which it sends once it has repainted the screen with it; none if it asked for none or none
// came within a second.
std::optional<std::uint32_t> firstRepaint(Trace& trace) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        while (auto line = trace.next()) {
            if (trace.isFrameDone(line->text)) return line->micros;
        }
        std::this_thread::sleep_for(Millis(1));
    }
    return std::nullopt;
}

// Several programs (`program` a comma-separated list) run in turn, one run of each after
// the other, so that whatever the machine does meanwhile weighs on each alike; each one's
// medians are printed with its index (".0", ".1", ...) after the name.
int startup(int runs, const std::string& program, int scale) {
    std::vector<std::string> programs;
    for (std::size_t from = 0; from <= program.size();) {
        const std::size_t comma = std::min(program.find(',', from), program.size());
        programs.push_back(program.substr(from, comma - from));
        from = comma + 1;
    }
    const auto compositor = startWeston(scale);
    waylandtest::Weston& weston = *compositor;
    std::vector<std::vector<double>> millis(programs.size()), peaks(programs.size()), repaints(programs.size()),
        onScreen(programs.size());
    std::vector<int> firstRepaints(programs.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const std::uint32_t t0 = traceNow();
            auto process = launch(weston, programs[p]);
            Trace trace(*process, scale);
            const auto committed = firstCommit(trace, *process);
            if (!committed) {
                std::fprintf(stderr, "wayland_probe: %s committed no frame: %s\n", programs[p].c_str(),
                             process->errors().c_str());
                return 1;
            }
            millis[p].push_back(static_cast<double>(*committed - t0) / 1000.0);
            if (const auto shown = firstRepaint(trace)) {
                const double after = static_cast<double>(*shown - *committed) / 1000.0;
                repaints[p].push_back(after);
                onScreen[p].push_back(static_cast<double>(*shown - t0) / 1000.0);
                firstRepaints[p] += after < kFirstRepaintMs ? 1 : 0;
            }
            std::this_thread::sleep_for(Millis(300));   // what the first frame's aftermath adds
            peaks[p].push_back(static_cast<double>(testsupport::peakResidentKiB(process->pid())));
            process->kill(SIGTERM);
            process->waitExit();
        }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const std::string suffix = programs.size() == 1 ? "" : "." + std::to_string(p);
        std::printf("startup_ms_median%s %.2f\npeak_rss_kib_median%s %.0f\n", suffix.c_str(), median(millis[p]),
                    suffix.c_str(), median(peaks[p]));
        if (repaints[p].empty()) continue;
        std::printf("commit_to_repaint_ms_median%s %.2f\ncommit_to_repaint_ms_max%s %.2f\non_screen_ms_median%s %.2f\n"
                    "first_repaint_runs%s %d/%d\n",
                    suffix.c_str(), median(repaints[p]), suffix.c_str(), *std::max_element(repaints[p].begin(), repaints[p].end()),
                    suffix.c_str(), median(onScreen[p]), suffix.c_str(), firstRepaints[p], runs);
    }
    return 0;
}

int latency(int moves, const std::string& program, int scale) {
    const auto compositor = startWeston(scale);
    waylandtest::Weston& weston = *compositor;
    weston.movePointer(waylandtest::Weston::kWidth - 1, waylandtest::Weston::kHeight - 1);
    auto process = launch(weston, program);
    Trace trace(*process, scale);
    if (!firstCommit(trace, *process)) return 1;
    // The paint area from the green circle's bounds, its last row and its centre (in the
    // output's pixels, `scale` of them a logical one).
    constexpr regions::Circle c = regions::kCircle2;
    std::optional<waylandtest::Picture::Box> green;
    testsupport::waitUntil([&] { return (green = waylandtest::Picture{weston.capture()}.boundsOf(c.color)).has_value(); });
    if (!green) return 1;
    const int left = (green->left + green->right) / 2 - (c.x + c.diameter / 2) * scale;
    const int paintTop = green->bottom - (c.y + c.diameter) * scale;
    std::vector<double> micros;
    for (int i = 0; i < moves; ++i) {
        while (trace.next()) {}
        weston.movePointer(left + (i % 2 == 0 ? 60 : 220) * scale, paintTop + 95 * scale);
        std::optional<std::uint32_t> motion;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        bool done = false;
        while (!done && std::chrono::steady_clock::now() < deadline) {
            while (auto line = trace.next()) {
                if (!motion && line->text.find(" wl_pointer@") != std::string::npos &&
                    (line->text.find(".motion(") != std::string::npos || line->text.find(".enter(") != std::string::npos)) {
                    motion = line->micros;
                } else if (motion && trace.isFrameCommit(line->text)) {
                    micros.push_back(static_cast<double>(line->micros - *motion));
                    done = true;
                    break;
                }
            }
            if (!done) std::this_thread::sleep_for(Millis(1));
        }
        std::this_thread::sleep_for(Millis(40));   // the frame callback is back before the next move
    }
    process->kill(SIGTERM);
    process->waitExit();
    std::sort(micros.begin(), micros.end());
    if (micros.empty()) {
        std::fprintf(stderr, "wayland_probe: no move reached a commit\n");
        return 1;
    }
    std::printf("motion_to_commit_us_median %.0f\nmotion_to_commit_us_p90 %.0f\nmoves_measured %zu of %d\n",
                median(micros), micros[std::min(micros.size() - 1, micros.size() * 9 / 10)], micros.size(), moves);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto command = probeCommand("wayland_probe", {"startup", "latency"}, argc, argv);
    if (!command) return 2;
    const char* scaleText = std::getenv("WAYLAND_PROBE_SCALE");
    const int scale = scaleText != nullptr ? std::atoi(scaleText) : 1;
    if (scale < 1 || scale > 4) {
        std::fprintf(stderr, "wayland_probe: WAYLAND_PROBE_SCALE is a whole number from 1 to 4\n");
        return 2;
    }
    try {
        if (command->mode == "startup") return startup(command->count, command->program, scale);
        return latency(command->count, command->program, scale);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wayland_probe: %s\n", e.what());
        return 1;
    }
}
