// The main window's two hot paths through the toolkit, on the offscreen backend:
//   move/caption   one pointer move that changes the label's caption, dispatched, the label
//                  repainted and its pixels presented;
//   move/caption-published  the same with the windows published on the accessibility bus: the
//                  caption's change announced as well when someone listens for it (skipped
//                  when there is no such bus);
//   repaint/whole  an expose of the whole client area: background, circles, label, present;
//   repaint/handler-only  the paint handler's own work (regions::paint on a surface of the
//                  window's size), as region-bench's paint/ours, for the ratio in one run;
//   repaint/scaled/N  repaint/whole at a device scale of N/120;
//   frame/whole/N  the frame of our own drawn whole around the client area at that scale (as
//                  after a change of size, scale or activation), for its cost beside the
//                  client area's paint at the same scale.
#include "backends/offscreen/OffscreenBackend.h"
#include "graphics/Library.h"
#include "regions/Regions.h"
#include "shell/Program.h"
#include "shell/Unit1.h"
#include "toolkit/TApplication.h"
#include "toolkit/accessibility/AtspiPublisher.h"
#include "toolkit/decorations/WindowFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

struct Window {
    backends::OffscreenBackend* backend = nullptr;
    std::unique_ptr<TApplication> app;

    explicit Window(bool published = false, graphics::DeviceScale scale = {}) {
        backends::OffscreenBackend::Options options;
        options.keepFrames = false;
        options.scale = scale;
        auto owned = std::make_unique<backends::OffscreenBackend>(options);
        backend = owned.get();
        app = std::make_unique<TApplication>(std::move(owned));
        shell::applyResources(*app);
        app->CreateForm(Form1);
        if (published) app->SetAccessibility(toolkit::makeAtspiPublisher("toolkit-bench"));
        app->ShowMainForm();
        app->HandleMessage();   // the first paint: fonts loaded, glyphs cached
        if (!published) return;
        // The adapter joins the bus without waiting: its answers come over a few turns.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            backend->postExpose({0, 0, 1, 1});
            app->HandleMessage();
        }
    }
};

void moveCaption(benchmark::State& state) {
    Window w(state.range(0) != 0);
    // Published, the loop serves the bus: the wait before each move sends what the last one changed.
    if (state.range(0) != 0 && w.backend->waitSource() == nullptr) {
        state.SkipWithError("no accessibility bus (session bus, launcher, accessibility on)");
        return;
    }
    const graphics::PointI points[2] = {{60, 125}, {220, 125}};   // " Region1", " Region2"
    int i = 0;
    for (auto _ : state) {
        w.backend->postMove(points[i ^= 1]);
        w.app->HandleMessage();
        benchmark::DoNotOptimize(w.backend->client().pixel(20, 15));
    }
    if (Form1->Label1->Caption().empty()) state.SkipWithError("the caption did not change");
}

void repaintWhole(benchmark::State& state) {
    Window w(false, graphics::DeviceScale{static_cast<int>(state.range(0))});
    for (auto _ : state) {
        w.backend->postExpose(Form1->ClientRect());
        w.app->HandleMessage();
        benchmark::DoNotOptimize(w.backend->client().pixel(140, 125));
    }
}

void handlerOnly(benchmark::State& state) {
    graphics::Surface surface(284, 237);
    graphics::DeviceContext dc = graphics::DeviceContext::wholeSurface(surface);
    regions::RegionField r1, r2;
    for (auto _ : state) {
        regions::paint(&dc, r1, r2, 0, 30);
        benchmark::DoNotOptimize(surface.pixel(140, 125));
    }
    regions::release(r1, r2);
}

void frameWhole(benchmark::State& state) {
    const graphics::DeviceScale scale{static_cast<int>(state.range(0))};
    toolkit::decorations::WindowFrame frame({"Form1", true, true, false, false});
    toolkit::WindowStates states;
    states.ownFrame = true;
    frame.setStates(states);
    frame.allowFaceLoading();
    const graphics::SizeI client{284, 237};
    const graphics::SizeI size = scale.toDevice(frame.surfaceSize(client));
    graphics::Surface surface(size.width, size.height);
    frame.paint(surface, client, scale);   // the face found, its glyphs cached
    for (auto _ : state) {
        frame.paint(surface, client, scale);
        benchmark::DoNotOptimize(surface.pixel(size.width / 2, 10));
    }
}

BENCHMARK(moveCaption)->Name("move/caption")->Arg(0);
BENCHMARK(moveCaption)->Name("move/caption-published")->Arg(1);
BENCHMARK(repaintWhole)->Name("repaint/whole")->Arg(120);
BENCHMARK(repaintWhole)->Name("repaint/scaled")->Arg(180)->Arg(240);
BENCHMARK(frameWhole)->Name("frame/whole")->Arg(120)->Arg(180)->Arg(240);
BENCHMARK(handlerOnly)->Name("repaint/handler-only");

} // namespace

int main(int argc, char** argv) {
    const graphics::LibraryGuard library;
    if (library.status() != graphics::Status::Ok) {
        std::fprintf(stderr, "toolkit-bench: the graphics library did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
