// Measures programs on the X server at $DISPLAY from the outside, as a user would see them:
//   x11_probe startup <runs> <program>   exec -> first frame on screen, and peak memory
//   x11_probe latency <moves> <program>  XTest pointer move -> the label's new pixels on screen
//   x11_probe resize <rounds> <program>  XResizeWindow 284x237 -> 600x480 -> the first repainted
//                                        pixel of the new area on screen (polled with 1-pixel
//                                        XGetImage), and on to the whole new frame there (a
//                                        pixel that only the frame for the new size colours:
//                                        the green circle where it lies at 600x480), then back
// The first frame is there when client pixel (60, 125) shows light blue, the left circle's
// colour (the baseline program paints its whole ground in it).
#include "ProbeCommand.h"
#include "XTestSupport.h"
#include "backends/x11/X11Backend.h"
#include "regions/Circles.h"

#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using x11test::Client;
using testsupport::Millis;
using testsupport::Process;

constexpr std::uint32_t kLightBlue = regions::kCircle1.color;

// The program's device scale when GDK_SCALE (which it inherits) sets one: the places probed
// and read are that many times as far, the label's strip that many times as large.
int scale() {
    static const int s = backends::scaleFromGdkScale(std::getenv("GDK_SCALE"));
    return s;
}

double millisSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The CPU time the process has run so far (the scheduler's count, in nanoseconds), in µs:
// what the program itself spends, whatever else the machine is busy with.
double cpuMicros(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
    if (f == nullptr) return 0;
    unsigned long long ns = 0;
    const int read = std::fscanf(f, "%llu", &ns);
    std::fclose(f);
    return read == 1 ? static_cast<double>(ns) / 1000.0 : 0;
}

// The program as the probe's desktop would start it: with the session and accessibility buses
// the probe was given (a test's process inherits no bus, so that its verdict does not depend
// on the desktop; a figure "with the bus up" needs the program to see it).
Process start(const std::string& path) {
    std::map<std::string, std::optional<std::string>> env;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    return Process({path}, env);
}

// Waits (at most 10 s) for the program's first mapped top-level window and its first frame.
std::optional<Window> firstFrame(Client& client, Process& program) {
    std::optional<Window> window;
    const auto t0 = Clock::now();
    while (millisSince(t0) < 10000) {
        XEvent event;
        while (XPending(client.display()) > 0) {
            XNextEvent(client.display(), &event);
            if (event.type == MapNotify && !window) window = event.xmap.window;
        }
        if (window && client.pixel(*window, 60 * scale(), 125 * scale()) == kLightBlue) return window;
        if (program.waitExit(Millis(0))) return std::nullopt;
        if (!window) {
            pollfd fd{ConnectionNumber(client.display()), POLLIN, 0};
            poll(&fd, 1, 50);
        }
    }
    return std::nullopt;
}

void close(Client& client, Window window, Process& program) {
    client.sendProtocol(window, "WM_DELETE_WINDOW");
    if (!program.waitExit(Millis(5000))) program.kill(SIGKILL);
}

int startup(Client& client, int runs, const std::string& path) {
    std::vector<double> times, peaks;
    XSelectInput(client.display(), client.root(), SubstructureNotifyMask);
    for (int i = 0; i < runs; ++i) {
        client.sync();
        const auto t0 = Clock::now();
        Process program = start(path);
        const auto window = firstFrame(client, program);
        const double took = millisSince(t0);
        if (!window) {
            std::fprintf(stderr, "x11_probe: %s showed no frame: %s\n", path.c_str(), program.errors().c_str());
            return 1;
        }
        times.push_back(took);
        peaks.push_back(static_cast<double>(testsupport::peakResidentKiB(program.pid())));
        close(client, *window, program);
    }
    std::printf("startup_ms_median %.2f\nstartup_ms_min %.2f\npeak_rss_kib_median %.0f\n", median(times),
                *std::min_element(times.begin(), times.end()), median(peaks));
    return 0;
}

int latency(Client& client, int moves, const std::string& path) {
    XSelectInput(client.display(), client.root(), SubstructureNotifyMask);
    Process program = start(path);
    const auto found = firstFrame(client, program);
    if (!found) return 1;
    const Window window = *found;
    // Paint-area points of the left and the right circle only; the paint area starts at y 30.
    const int s = scale();
    const int ax = 60 * s, bx = 220 * s, y = 125 * s, width = 284 * s, strip = 30 * s;
    auto settle = [&](int x) {
        client.movePointer(window, x, y);
        std::vector<std::uint32_t> last, now;
        do {
            last = now;
            std::this_thread::sleep_for(Millis(100));
            now = client.capture(window, 0, 0, width, strip);
        } while (now != last);
        return now;
    };
    const auto a = settle(ax), b = settle(bx);
    // Watch only the pixels that differ between the two captions.
    int x0 = width, y0 = strip, x1 = -1, y1 = -1;
    for (int py = 0; py < strip; ++py) {
        for (int px = 0; px < width; ++px) {
            if (a[static_cast<std::size_t>(py * width + px)] == b[static_cast<std::size_t>(py * width + px)]) continue;
            x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        }
    }
    if (x1 < 0) {
        std::fprintf(stderr, "x11_probe: the label does not change between the circles\n");
        return 1;
    }
    auto crop = [&](const std::vector<std::uint32_t>& full) {
        std::vector<std::uint32_t> part;
        for (int py = y0; py <= y1; ++py) {
            for (int px = x0; px <= x1; ++px) part.push_back(full[static_cast<std::size_t>(py * width + px)]);
        }
        return part;
    };
    const auto wantA = crop(a), wantB = crop(b);
    const double cpuBefore = cpuMicros(program.pid());
    std::vector<double> samples;
    for (int i = 0; i < moves; ++i) {
        const bool toB = i % 2 == 0;
        const auto& want = toB ? wantB : wantA;
        const auto t0 = Clock::now();
        client.movePointer(window, toB ? bx : ax, y, false);
        while (client.capture(window, x0, y0, x1 - x0 + 1, y1 - y0 + 1) != want) {
            if (millisSince(t0) > 2000) {
                std::fprintf(stderr, "x11_probe: no new caption after 2 s\n");
                return 1;
            }
        }
        samples.push_back(millisSince(t0));
    }
    const double cpuPerMove = (cpuMicros(program.pid()) - cpuBefore) / moves;
    std::printf("move_to_label_ms_median %.3f\nmove_to_label_ms_p90 %.3f\nprogram_cpu_us_per_move %.1f\npeak_rss_kib %ld\n",
                median(samples), percentile(samples, 0.9), cpuPerMove, testsupport::peakResidentKiB(program.pid()));
    close(client, window, program);
    return 0;
}

int resize(Client& client, int rounds, const std::string& path) {
    Display* display = client.display();
    // The root in one colour that no program here paints, so that the area a grow uncovers
    // cannot show the awaited colour before the program drew it.
    constexpr unsigned long kRootColour = 0x123456;
    XSetWindowBackground(display, client.root(), kRootColour);
    XClearWindow(display, client.root());
    XSelectInput(display, client.root(), SubstructureNotifyMask);
    client.sync();
    Process program = start(path);
    std::optional<Window> window;
    const auto t0 = Clock::now();
    while (!window && millisSince(t0) < 10000) {
        XEvent event;
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == MapNotify && !window) window = event.xmap.window;
        }
        if (program.waitExit(Millis(0))) break;
        if (!window) std::this_thread::sleep_for(Millis(5));
    }
    if (!window) {
        std::fprintf(stderr, "x11_probe: %s showed no window: %s\n", path.c_str(), program.errors().c_str());
        return 1;
    }
    constexpr int kSmallW = 284, kSmallH = 237, kLargeW = 600, kLargeH = 480;
    constexpr int kProbeX = kLargeW - 10, kProbeY = kLargeH - 10;  // inside the new area only
    constexpr int kFrameX = 165, kFrameY = 368;  // the green circle's centre at 600x480, also new
    const auto grow = [&] { XResizeWindow(display, *window, kLargeW, kLargeH); XFlush(display); };
    const auto shrink = [&] {
        XResizeWindow(display, *window, kSmallW, kSmallH);
        client.sync();
        std::this_thread::sleep_for(Millis(20));  // the program has long repainted by then
    };
    std::this_thread::sleep_for(Millis(300));
    grow();
    std::this_thread::sleep_for(Millis(300));
    const std::uint32_t want = client.pixel(*window, kProbeX, kProbeY);
    const std::uint32_t wantFrame = client.pixel(*window, kFrameX, kFrameY);
    if ((want & 0xFFFFFFu) == kRootColour || (wantFrame & 0xFFFFFFu) == kRootColour) {
        std::fprintf(stderr, "x11_probe: %s does not repaint a grown window\n", path.c_str());
        return 1;
    }
    shrink();
    std::vector<double> samples, frames;
    const auto awaitPixel = [&](Clock::time_point start, int x, int y, std::uint32_t colour) {
        while (client.pixel(*window, x, y) != colour) {
            if (millisSince(start) > 2000) return false;
        }
        return true;
    };
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        grow();
        if (!awaitPixel(start, kProbeX, kProbeY, want)) {
            std::fprintf(stderr, "x11_probe: no repaint of the new area after 2 s\n");
            return 1;
        }
        samples.push_back(millisSince(start));
        if (!awaitPixel(start, kFrameX, kFrameY, wantFrame)) {
            std::fprintf(stderr, "x11_probe: no frame for the new size after 2 s\n");
            return 1;
        }
        frames.push_back(millisSince(start));
        shrink();
    }
    std::printf("resize_to_repaint_ms_median %.3f\nresize_to_repaint_ms_p90 %.3f\n"
                "resize_to_frame_ms_median %.3f\nresize_to_frame_ms_p90 %.3f\n",
                median(samples), percentile(samples, 0.9), median(frames), percentile(frames, 0.9));
    close(client, *window, program);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto command = probeCommand("x11_probe", {"startup", "latency", "resize"}, argc, argv);
    if (!command) return 2;
    const auto client = x11test::clientOfDisplay("x11_probe");
    if (!client) return 1;
    if (command->mode == "startup") return startup(*client, command->count, command->program);
    if (command->mode == "latency") return latency(*client, command->count, command->program);
    return resize(*client, command->count, command->program);
}
