// Paths of a few ellipses, from values near pixel centres and edges to huge and non-finite
// ones, turned into a region and filled on a small surface. Checked on every pixel:
//  - the region holds a pixel exactly when its centre is strictly inside by the fill rule,
//    each ellipse's inside being Rasterizer::inside (the rasteriser promises that exactly);
//  - that rule is the ellipse equation: where the equation, evaluated in long double, is
//    farther from 1 than double rounding can move it, the two agree;
//  - the fill paints exactly the region's pixels within the clip, and nothing else;
//  - every span of the region starts and ends where the rule changes, and no run of a
//    figure is missing, on all of their rows (a sample of them for very tall ones).

#include "graphics/DeviceContext.h"
#include "graphics/Library.h"
#include "graphics/Path.h"
#include "graphics/Rasterizer.h"
#include "graphics/Surface.h"
#include "graphics/TGPGraphics.h"
#include "graphics/TGPGraphicsPath.h"
#include "graphics/TGPRegion.h"
#include "graphics/TGPSolidBrush.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace {

using graphics::ARGB;
using graphics::Ellipse;
using graphics::Status;

constexpr int kWidth = 64, kHeight = 48;
constexpr ARGB kBackground = 0xFF102030, kBrush = 0xFFADD8E6;

// The checks' own branches tell the fuzzer nothing about the code under test, and cost most
// of the time per input when traced.
#define UNTRACED __attribute__((no_sanitize("coverage")))

[[noreturn]] void fail(const char* what, long long x = 0, long long y = 0) {
    std::fprintf(stderr, "region fuzz: %s at (%lld, %lld)\n", what, x, y);
    std::abort();
}

float value(FuzzedDataProvider& in) {
    static constexpr float kEdges[] = {
        0.0f, -0.0f, 0.5f, 1048576.0f, -1048576.0f, 1048575.5f, 1048576.0f + 0.125f,
        2097152.0f, 1e-45f, 1e-30f, 3.4e38f, -3.4e38f,
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()};
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 5: {
        // A pixel centre or edge, nudged by a few units in the last place.
        float v = static_cast<float>(in.ConsumeIntegral<std::int16_t>()) * 0.5f;
        for (int steps = in.ConsumeIntegralInRange(-3, 3); steps != 0; steps += steps < 0 ? 1 : -1)
            v = std::nextafter(v, steps < 0 ? -INFINITY : INFINITY);
        return v;
    }
    case 6:
        return std::bit_cast<float>(in.ConsumeIntegral<std::uint32_t>());
    case 7:
        return kEdges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdges) - 1)];
    case 4:
        return static_cast<float>(in.ConsumeIntegral<std::int16_t>()) / 64.0f;  // exact in float
    default:
        // Around the surface, in steps of 1/64: centres and rims on pixel centres and edges.
        return static_cast<float>(in.ConsumeIntegralInRange(-64 * 64, 160 * 64)) / 64.0f;
    }
}

// The status AddEllipse promises, and whether the figure goes into the path.
Status expectedStatus(float x, float y, float w, float h, bool& added) {
    added = false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return Status::InvalidParameter;
    if (!(w > 0.0f) || !(h > 0.0f)) return Status::Ok;
    const double limit = graphics::Path::kCoordinateLimit;
    const auto d = [](float v) { return static_cast<double>(v); };
    for (double v : {d(x), d(y), d(x) + d(w), d(y) + d(h)})
        if (std::fabs(v) > limit) return Status::InvalidParameter;
    added = true;
    return Status::Ok;
}

// The ellipse equation in long double against the rule in double, away from the rim by
// more than the rule's rounding can reach: the error of x - cx in double, over the radius.
UNTRACED void checkEquation(const Ellipse& e, double x, double y, bool inside) {
    using L = long double;
    constexpr L eps = 0x1p-52L;
    const auto wide = [](double v) { return static_cast<L>(v); };
    const L rx = wide(e.width) / 2, ry = wide(e.height) / 2;
    const L dx = (wide(x) - (wide(e.left) + rx)) / rx, dy = (wide(y) - (wide(e.top) + ry)) / ry;
    const L q = dx * dx + dy * dy;
    const L ex = 8 * eps * (std::fabs(wide(x)) + std::fabs(wide(e.left)) + wide(e.width)) / rx;
    const L ey = 8 * eps * (std::fabs(wide(y)) + std::fabs(wide(e.top)) + wide(e.height)) / ry;
    const L tolerance = 2 * std::fabs(dx) * ex + ex * ex + 2 * std::fabs(dy) * ey + ey * ey + 8 * eps * q;
    if (std::fabs(q - 1) > tolerance && inside != (q < 1))
        fail("the rule disagrees with the ellipse equation", static_cast<long long>(std::floor(x)),
             static_cast<long long>(std::floor(y)));
}

struct Oracle {
    std::vector<Ellipse> figures;
    bool evenOdd = true;

    UNTRACED bool operator()(long long px, long long py) const {
        const double x = static_cast<double>(px) + 0.5, y = static_cast<double>(py) + 0.5;
        int count = 0;
        for (const Ellipse& e : figures) {
            const bool in = graphics::Rasterizer::inside(e, x, y);
            checkEquation(e, x, y, in);
            count += in ? 1 : 0;
        }
        return evenOdd ? (count & 1) != 0 : count != 0;
    }
};

UNTRACED void checkRows(const TGPRegion& region, const Oracle& oracle) {
    constexpr long long kRows = 2048;
    const graphics::RegionSpans& spans = region.spans();
    const graphics::RectI b = spans.bounds();
    if (!spans.isEmpty()) {
        const long long step = b.height <= kRows ? 1 : b.height / kRows + 1;
        for (long long y = b.y; y < b.bottom(); y += step) {
            for (const graphics::Span& s : spans.row(static_cast<int>(y))) {
                if (!oracle(s.x0, y) || oracle(s.x0 - 1LL, y)) fail("a span does not start on the rim", s.x0, y);
                if (!oracle(s.x1 - 1LL, y) || oracle(s.x1, y)) fail("a span does not end on the rim", s.x1, y);
            }
        }
    }
    // Nothing missing: on each figure's rows, its centre column and the pixels about the
    // ends of its own run are in the region exactly when the rule says so.
    for (const Ellipse& e : oracle.figures) {
        const double cx = e.centreX(), cy = e.centreY(), rx = e.radiusX(), ry = e.radiusY();
        const long long top = static_cast<long long>(std::floor(e.top)) - 1;
        const long long bottom = static_cast<long long>(std::ceil(e.top + e.height)) + 1;
        const long long step = bottom - top <= kRows ? 1 : (bottom - top) / kRows + 1;
        for (long long y = top; y <= bottom; y += step) {
            const double dy = (static_cast<double>(y) + 0.5 - cy) / ry;
            const double half = rx * std::sqrt(std::max(0.0, 1.0 - dy * dy));
            const auto column = [](double v) { return static_cast<long long>(std::floor(v)); };
            for (const long long x0 : {column(cx), column(cx - half + 0.5), column(cx + half - 0.5)}) {
                for (long long x = x0 - 1; x <= x0 + 1; ++x) {
                    if (x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) continue;
                    if (region.IsVisible(static_cast<int>(x), static_cast<int>(y)) != oracle(x, y))
                        fail("IsVisible disagrees with the rule on a figure's row", x, y);
                }
            }
        }
    }
}

// Every pixel of the surface, in the region's coordinates through the origin.
UNTRACED void checkPixels(const graphics::Surface& surface, const TGPRegion& region, const Oracle& oracle,
                          graphics::PointI origin, graphics::RectI clip) {
    for (int sy = 0; sy < kHeight; ++sy) {
        for (int sx = 0; sx < kWidth; ++sx) {
            const int x = sx - origin.x, y = sy - origin.y;
            const bool expected = oracle(x, y);
            if (region.IsVisible(x, y) != expected) fail(expected ? "IsVisible misses a pixel" : "IsVisible holds a pixel outside", x, y);
            const ARGB p = surface.pixel(sx, sy);
            const bool painted = expected && clip.contains({sx, sy});
            if (p != (painted ? kBrush : kBackground)) fail(painted ? "a pixel of the region is not filled" : "a pixel outside is filled", x, y);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Started once for the whole run, and never stopped: libFuzzer ends the process itself.
    static const graphics::LibraryGuard library;
    if (library.status() != Status::Ok) fail("the graphics library did not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Oracle oracle;
    oracle.evenOdd = in.ConsumeBool();
    const graphics::PointI origin{in.ConsumeIntegralInRange(-40, 40), in.ConsumeIntegralInRange(-40, 40)};
    graphics::RectI clip{in.ConsumeIntegralInRange(-8, kWidth), in.ConsumeIntegralInRange(-8, kHeight), 0, 0};
    clip.width = in.ConsumeIntegralInRange(0, kWidth + 16);
    clip.height = in.ConsumeIntegralInRange(0, kHeight + 16);
    if (in.ConsumeBool()) clip = {0, 0, kWidth, kHeight};

    // Regions a million rows tall take a second each under the sanitizers; most inputs keep
    // to shorter figures so that the fuzzer spends its time on many more shapes.
    const bool tall = in.ConsumeIntegralInRange(0, 7) == 0;

    TGPGraphicsPath path(oracle.evenOdd ? FillModeAlternate : FillModeWinding);
    double figureRows = 0;
    for (int n = in.ConsumeIntegralInRange(0, 8); n > 0; --n) {
        const float x = value(in), y = value(in), w = value(in), h = value(in);
        if (!tall && std::fabs(h) > 4096.0f) continue;
        bool added = false;
        if (path.AddEllipse(x, y, w, h) != expectedStatus(x, y, w, h, added)) fail("AddEllipse gave the wrong status");
        if (!added) continue;
        oracle.figures.push_back({static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                                  static_cast<double>(h)});
        figureRows += static_cast<double>(h);
    }

    // The region as a device raster, the figures mapped to device pixels as the rasteriser
    // maps them; most inputs keep to scale 1, some take any scale a peer may name, bounded as
    // the backends bound it (which, from the whole of int, gives its two ends most often).
    const int mode = in.ConsumeIntegralInRange(0, 5);
    const int per120 = mode == 0   ? in.ConsumeIntegralInRange(graphics::DeviceScale::kMinPer120, graphics::DeviceScale::kMaxPer120)
                       : mode == 1 ? graphics::DeviceScale::bounded(in.ConsumeIntegral<int>()).per120
                       : mode == 2 ? graphics::DeviceScale::integer(in.ConsumeIntegral<int>()).per120
                                   : 120;
    for (Ellipse& f : oracle.figures) f = f.scaled(per120);
    figureRows = figureRows * per120 / 120.0;

    const TGPRegion region(&path, graphics::DeviceScale{per120});
    if (region.GetLastStatus() != Status::Ok) {
        // Refused only over the bound on the rows the figures cover (each covers h + 3 at most).
        if (region.GetLastStatus() != Status::InvalidParameter ||
            figureRows + 3.0 * static_cast<double>(oracle.figures.size()) <=
                static_cast<double>(graphics::Rasterizer::kMaxFigureRows))
            fail("a region was refused below the bound");
        if (!region.spans().isEmpty()) fail("a refused region is not empty");
        oracle.figures.clear();
    } else if (!region.spans().isValid()) {
        fail("the region's spans break their invariants");
    }

    graphics::Surface surface(kWidth, kHeight, kBackground);
    graphics::DeviceContext dc{&surface, origin, clip, graphics::DeviceScale{per120}};
    TGPGraphics graphics(&dc);
    const TGPSolidBrush brush(kBrush);
    if (graphics.FillRegion(&brush, &region) != Status::Ok) fail("FillRegion failed");

    checkPixels(surface, region, oracle, origin, clip);
    for (const auto& [x, y] : {std::pair{INT_MIN, INT_MIN}, std::pair{INT_MAX, INT_MAX}, std::pair{INT_MIN, 0},
                               std::pair{0, INT_MAX}}) {
        if (region.IsVisible(x, y) != oracle(x, y)) fail("IsVisible is wrong at the integer extremes", x, y);
    }
    checkRows(region, oracle);
    return 0;
}
