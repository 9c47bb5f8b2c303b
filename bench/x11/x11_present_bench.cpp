// What showing one whole frame drawn in its buffer costs, through MIT-SHM and without it, at
// the window's design size and at 4K; each iteration waits for the server to finish (XSync), so the
// figure is the full cost, not only our side's. Needs $DISPLAY (bench/x11-bench.sh starts
// an Xvfb large enough).
#include "backends/x11/XConnection.h"
#include "backends/x11/XPresenter.h"
#include "graphics/Pixels.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using backends::x11::Connection;
using backends::x11::Presenter;

Connection& connection() {
    static std::unique_ptr<Connection> c = Connection::open("x11_present_bench");
    return *c;
}

void present(benchmark::State& state, bool shm) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Connection& c = connection();
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    Window window = None;
    const auto sync = [](Display* display) { XSync(display, False); };
    c.send([&](Display* display) {
        window = XCreateWindow(display, c.root(), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
    });
    {
        Presenter presenter(c, window, shm);
        // The frame's buffer is made once, outside the timing.
        graphics::fillRect(presenter.beginFrame({width, height})->pixels, {0, 0, width, height}, 0xFFADD8E6);
        presenter.endFrame({0, 0, width, height});
        c.send(sync);
        if (presenter.usesShm() != shm) {
            state.SkipWithError(shm ? "MIT-SHM is not available" : "shared memory used although turned off");
        }
        for (auto _ : state) {
            // Synced: the server has read the last put, so a frame can always be had.
            if (presenter.beginFrame({width, height}) == nullptr) {
                state.SkipWithError("no frame after a sync");
                break;
            }
            presenter.endFrame({0, 0, width, height});
            c.send(sync);
        }
    }
    c.send([&](Display* display) {
        XDestroyWindow(display, window);
        XSync(display, False);
    });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
}

void presentShm(benchmark::State& state) { present(state, true); }
void presentNoShm(benchmark::State& state) { present(state, false); }

} // namespace

BENCHMARK(presentShm)->Name("present/shm")->Args({284, 237})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(presentNoShm)->Name("present/noshm")->Args({284, 237})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
