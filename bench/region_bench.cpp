// The paint of the two circles and the point test against circle 1, by our graphics layer
// and by cairo and pixman, in one binary so that ratios come from one run:
//   paint/*         clear 284 x 237 white, build both circles, fill both
//   contains/*      circle 1 against every point of the 284 x 237 grid (pixel centres for
//                   cairo_in_fill; pixman holds a region of exactly our pixels)
//   paint2x/*       the same paint at device scale 2: a 568 x 474 frame, circles of 300
//   paint4k/*       the same paint in a client area of 3840 x 2160 (the window maximised on
//                   a 4K screen): the clear dominates; paint4k/floor is what memory allows,
//                   memset of the surface and wmemset of the two circles' spans
//   contains1500/*  the point test on the circle of diameter 1500, the grid scaled by ten
//   rasterize_sparse/ours/N  a path of N + 2 one-pixel figures, two of them 2^21 rows apart
// Point tests report the time of one test. allocs/test counts operator new (ours).
//   build/bench/region-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "graphics/Library.h"
#include "graphics/RegionSpans.h"
#include "graphics/Surface.h"
#include "graphics/TGPGraphics.h"
#include "graphics/TGPGraphicsPath.h"
#include "graphics/TGPRegion.h"
#include "graphics/TGPSolidBrush.h"
#include "regions/Regions.h"
#include "region_alloc_count.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr int kWidth = 284, kHeight = 237;
constexpr int kLeft = 0, kTop = 30;

// Circle i (0 or 1) of the scene scaled by `scale`, as (x, y, diameter).
struct Circle {
    double x, y, d;
};
Circle circle(int i, int scale) {
    const regions::Circle& c = i == 0 ? regions::kCircle1 : regions::kCircle2;
    return {(kLeft + c.x) * 1.0 * scale, (kTop + c.y) * 1.0 * scale, c.diameter * 1.0 * scale};
}

// The graphics library for one benchmark; a benchmark that cannot start it says so and stops.
struct Library {
    Library() {
        if (guard.status() != graphics::Status::Ok) {
            std::fprintf(stderr, "region-bench: the graphics library did not start\n");
            std::exit(1);
        }
    }
    const graphics::LibraryGuard guard;
};

// An opaque colour as cairo takes it.
void setSource(cairo_t* cr, graphics::ARGB c) {
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}

std::unique_ptr<TGPRegion> circleRegion(const Circle& c) {
    TGPGraphicsPath path(FillModeAlternate);
    path.AddEllipse(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.d),
                    static_cast<float>(c.d));
    return std::make_unique<TGPRegion>(&path);
}

// A sanity check that the work was done: the centre of circle 2 is green, a corner white.
bool painted(const graphics::Surface& surface, int scale = 1) {
    const Circle c = circle(1, scale);
    return surface.pixel(static_cast<int>(c.x + c.d / 2), static_cast<int>(c.y + c.d / 2)) == regions::kCircle2.color &&
           surface.pixel(surface.width() - 1, surface.height() - 1) == regions::kBackground;
}

void BM_PaintOurs(benchmark::State& state, int width, int height, int scale) {
    Library library;
    graphics::Surface surface(width * scale, height * scale);
    auto dc = graphics::DeviceContext::wholeSurface(surface, graphics::DeviceScale::integer(scale));
    std::unique_ptr<TGPRegion> r1, r2;
    for (auto _ : state) {
        regions::paint(&dc, r1, r2, kLeft, kTop);
        benchmark::DoNotOptimize(surface.pixels().data());
        benchmark::ClobberMemory();
    }
    if (!painted(surface, scale)) state.SkipWithError("the circles were not painted");
    r1.reset();
    r2.reset();
}

// The least any paint of this picture must do: write every pixel once and the circles'
// pixels once more, with the C library's fills, spans known beforehand.
void BM_PaintFloor(benchmark::State& state, int width, int height) {
    Library library;
    graphics::Surface surface(width, height);
    const auto r1 = circleRegion(circle(0, 1));
    const auto r2 = circleRegion(circle(1, 1));
    const auto fillSpans = [&](const TGPRegion& r, graphics::ARGB color) {
        const graphics::RegionSpans& spans = r.spans();
        for (int y = spans.bounds().y; y < spans.bounds().bottom(); ++y)
            for (const graphics::Span& s : spans.row(y))
                std::wmemset(reinterpret_cast<wchar_t*>(surface.row(y) + s.x0), static_cast<wchar_t>(color),
                             static_cast<std::size_t>(s.x1 - s.x0));
    };
    for (auto _ : state) {
        std::memset(surface.pixels().data(), 0xFF, surface.pixels().size_bytes());
        fillSpans(*r1, regions::kCircle1.color);
        fillSpans(*r2, regions::kCircle2.color);
        benchmark::DoNotOptimize(surface.pixels().data());
        benchmark::ClobberMemory();
    }
    if (!painted(surface)) state.SkipWithError("the circles were not painted");
}

void cairoCircle(cairo_t* cr, const Circle& c) {
    cairo_new_path(cr);
    cairo_arc(cr, c.x + c.d / 2, c.y + c.d / 2, c.d / 2, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
}

void BM_PaintCairo(benchmark::State& state, int width, int height, int scale) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        setSource(cr, regions::kBackground);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairoCircle(cr, circle(0, scale));
        setSource(cr, regions::kCircle1.color);
        cairo_fill(cr);
        cairoCircle(cr, circle(1, scale));
        setSource(cr, regions::kCircle2.color);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        benchmark::ClobberMemory();
    }
    cairo_surface_destroy(surface);
}

// Walks the grid, one point test per iteration. `test` answers for a point.
template <typename Test>
void walkGrid(benchmark::State& state, int scale, Test&& test) {
    const std::size_t before = bench::allocationCount();
    int gx = 0, gy = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(test(gx * scale, gy * scale));
        if (++gx == kWidth) {
            gx = 0;
            if (++gy == kHeight) gy = 0;
        }
    }
    state.counters["allocs/test"] = benchmark::Counter(static_cast<double>(bench::allocationCount() - before),
                                                       benchmark::Counter::kAvgIterations);
}

void BM_ContainsOurs(benchmark::State& state, int scale) {
    Library library;
    const auto region = circleRegion(circle(0, scale));
    const TGPRegion* r = region.get();
    walkGrid(state, scale, [r](int x, int y) { return regions::contains(r, x, y); });
}

void BM_ContainsCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairoCircle(cr, circle(0, 1));
    walkGrid(state, 1, [cr](int x, int y) { return cairo_in_fill(cr, x + 0.5, y + 0.5) != 0; });
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_ContainsPixman(benchmark::State& state) {
    Library library;
    const auto region = circleRegion(circle(0, 1));
    const graphics::RegionSpans& spans = region->spans();
    std::vector<pixman_box32_t> boxes;
    for (int y = spans.bounds().y; y < spans.bounds().bottom(); ++y)
        for (const graphics::Span& s : spans.row(y)) boxes.push_back({s.x0, y, s.x1, y + 1});
    pixman_region32_t pr;
    pixman_region32_init_rects(&pr, boxes.data(), static_cast<int>(boxes.size()));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((pixman_region32_contains_point(&pr, x, y, nullptr) != 0) != region->IsVisible(x, y)) {
                state.SkipWithError("the pixman region holds other pixels than ours");
                pixman_region32_fini(&pr);
                return;
            }
    walkGrid(state, 1, [&pr](int x, int y) { return pixman_region32_contains_point(&pr, x, y, nullptr) != 0; });
    pixman_region32_fini(&pr);
}

// Two one-pixel figures 2^21 rows apart and n more beside the first: the rows between are
// covered by none, so the time should follow n, not the distance times n.
void BM_RasterizeSparse(benchmark::State& state) {
    const Library library;
    const int n = static_cast<int>(state.range(0));
    TGPGraphicsPath path(FillModeAlternate);
    path.AddEllipse(0.0f, -1048576.0f, 1.0f, 1.0f);
    path.AddEllipse(0.0f, 1048575.0f, 1.0f, 1.0f);
    for (int i = 1; i <= n; ++i) path.AddEllipse(static_cast<float>(2 * i), 0.0f, 1.0f, 1.0f);
    for (auto _ : state) {
        TGPRegion region(&path);
        benchmark::DoNotOptimize(region.spans().bounds());
    }
}

} // namespace

int main(int argc, char** argv) {
    using benchmark::RegisterBenchmark;
    RegisterBenchmark("paint/ours", BM_PaintOurs, kWidth, kHeight, 1)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("paint/cairo", BM_PaintCairo, kWidth, kHeight, 1)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("paint2x/ours", BM_PaintOurs, kWidth, kHeight, 2)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("paint2x/cairo", BM_PaintCairo, kWidth, kHeight, 2)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("contains/ours", BM_ContainsOurs, 1);
    RegisterBenchmark("contains/cairo", BM_ContainsCairo);
    RegisterBenchmark("contains/pixman", BM_ContainsPixman);
    RegisterBenchmark("paint4k/ours", BM_PaintOurs, 3840, 2160, 1)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("paint4k/cairo", BM_PaintCairo, 3840, 2160, 1)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("paint4k/floor", BM_PaintFloor, 3840, 2160)->Unit(benchmark::kMicrosecond);
    RegisterBenchmark("contains1500/ours", BM_ContainsOurs, 10);
    RegisterBenchmark("rasterize_sparse/ours", BM_RasterizeSparse)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
    // Repetitions of the cases run interleaved in random order by default, so that a slow
    // spell of a shared machine falls on all cases alike and ratios stay meaningful. Flags
    // given on the command line come later and win.
    static char program[] = "region-bench";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args{argc > 0 ? argv[0] : program, interleave};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
