#include "graphics/TGPGraphics.h"

#include "graphics/Bands.h"
#include "graphics/Blend.h"
#include "graphics/Library.h"
#include "graphics/Pixels.h"
#include "graphics/RegionSpans.h"
#include "graphics/TGPRegion.h"
#include "graphics/TGPSolidBrush.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using graphics::ARGB;
using graphics::Status;

namespace {

// A half-open pixel rectangle in 64 bits, so that clips and origins near the integer
// extremes cannot overflow while they are combined.
struct Box {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    [[nodiscard]] bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
};

Box reachable(const graphics::DeviceContext& dc) {
    const graphics::Surface& s = *dc.surface;
    const graphics::RectI& c = dc.clip;
    Box b{std::max<std::int64_t>(c.x, 0), std::max<std::int64_t>(c.y, 0),
          std::min<std::int64_t>(std::int64_t{c.x} + c.width, s.width()),
          std::min<std::int64_t>(std::int64_t{c.y} + c.height, s.height())};
    if (b.isEmpty()) return {};
    return b;
}

// Clears and fills at least this big, when split among threads, stream past the cache: they
// would not stay in it. On one thread the C library's fill is faster: it keeps in the last
// level what fits there, where stores that bypass the cache wait for memory every time.
constexpr std::size_t kStreamBytes = std::size_t{8} << 20;

bool streams(int rows, std::size_t bytes) { return bytes >= kStreamBytes && graphics::worthSplitting(rows, bytes); }

// Large areas: stores that bypass the cache. A clear of a big surface evicts it from the
// cache anyway, and these stores save reading each line in before it is overwritten,
// which halves the memory traffic when several threads share the memory bus.
void streamRun(ARGB* p, std::size_t n, ARGB color) {
#if defined(__SSE2__)
    while (n > 0 && (reinterpret_cast<std::uintptr_t>(p) & 15u) != 0) {
        *p++ = color;
        --n;
    }
    const __m128i v = _mm_set1_epi32(static_cast<int>(color));
    auto* q = reinterpret_cast<__m128i*>(p);
    const std::size_t blocks = n / 4;
    for (std::size_t i = 0; i < blocks; ++i) _mm_stream_si128(q + i, v);
    _mm_sfence();
    std::fill_n(p + blocks * 4, n % 4, color);
#else
    graphics::fillPixels(p, n, color);
#endif
}

void blendRun(ARGB* p, std::size_t n, ARGB color) {
    for (std::size_t i = 0; i < n; ++i) p[i] = graphics::blendOver(color, p[i]);
}

} // namespace

TGPGraphics::TGPGraphics(HDC dc) {
    graphics::noteObject(graphics::ObjectKind::Graphics, graphics::ObjectEvent::Created);
    if (!graphics::isStarted()) {
        FStatus = Status::NotInitialized;
        return;
    }
    if (dc == nullptr || dc->surface == nullptr) {
        FStatus = Status::WrongState;
        return;
    }
    FDC = *dc;
    FUsable = true;
}

TGPGraphics::~TGPGraphics() {
    graphics::noteObject(graphics::ObjectKind::Graphics, graphics::ObjectEvent::Destroyed);
}

Status TGPGraphics::Clear(ARGB color) {
    if (!graphics::isStarted()) return FStatus = Status::NotInitialized;
    if (!FUsable) return FStatus = Status::WrongState;
    const Box b = reachable(FDC);
    if (b.isEmpty()) return FStatus = Status::Ok;
    graphics::Surface& s = *FDC.surface;
    const auto w = static_cast<std::size_t>(b.x1 - b.x0);
    const std::size_t bytes = w * static_cast<std::size_t>(b.y1 - b.y0) * sizeof(ARGB);
    const graphics::FillRun run = streams(static_cast<int>(b.y1 - b.y0), bytes) ? streamRun : graphics::fillPixels;
    // A background owed to these pixels would only be overwritten; before the bands, which
    // must find the surface settled.
    s.willOverwrite({static_cast<int>(b.x0), static_cast<int>(b.y0), static_cast<int>(w), static_cast<int>(b.y1 - b.y0)});
    graphics::forEachBand(static_cast<int>(b.y0), static_cast<int>(b.y1), bytes, [&](int y0, int y1) {
        graphics::fillBlock(s.row(y0) + b.x0, s.stride(), w, static_cast<std::size_t>(y1 - y0), color, run);
    });
    return FStatus = Status::Ok;
}

Status TGPGraphics::FillRegion(const TGPBrush* brush, const TGPRegion* region) {
    if (!graphics::isStarted()) return FStatus = Status::NotInitialized;
    if (!FUsable) return FStatus = Status::WrongState;
    const auto* solid = dynamic_cast<const TGPSolidBrush*>(brush);
    if (solid == nullptr || !solid->FUsable || region == nullptr || !region->FUsable ||
        region->Scale() != FDC.scale)
        return FStatus = Status::InvalidParameter;

    const ARGB color = solid->GetColor();
    const auto alpha = graphics::alphaOf(color);
    if (alpha == 0) return FStatus = Status::Ok;

    const graphics::RegionSpans& spans = region->spans();
    const Box b = reachable(FDC);
    if (b.isEmpty() || spans.isEmpty()) return FStatus = Status::Ok;
    const std::int64_t ox = FDC.origin.x, oy = FDC.origin.y;
    const graphics::RectI& r = spans.bounds();
    const std::int64_t yStart = std::max<std::int64_t>(r.y, b.y0 - oy);
    const std::int64_t yEnd = std::min<std::int64_t>(r.bottom(), b.y1 - oy);
    if (yEnd <= yStart) return FStatus = Status::Ok;
    graphics::Surface& s = *FDC.surface;
    // An upper bound of what is written, to decide whether to split the rows.
    const auto width = static_cast<std::size_t>(std::min<std::int64_t>(r.width, b.x1 - b.x0));
    const std::size_t bytes = width * static_cast<std::size_t>(yEnd - yStart) * sizeof(ARGB);
    const graphics::FillRun run = alpha != 0xFF                                          ? blendRun
                                 : streams(static_cast<int>(yEnd - yStart), bytes) ? streamRun
                                                                                   : graphics::fillRunFor(bytes);
    s.settle();  // before the bands, which must find the surface settled
    // Rows in the region's coordinates; yStart..yEnd lie within the surface once moved by oy.
    graphics::forEachBand(static_cast<int>(yStart), static_cast<int>(yEnd), bytes, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            ARGB* row = s.row(static_cast<int>(y + oy));
            for (const graphics::Span& span : spans.row(y)) {
                const std::int64_t x0 = std::max(span.x0 + ox, b.x0);
                const std::int64_t x1 = std::min(span.x1 + ox, b.x1);
                if (x0 < x1) run(row + x0, static_cast<std::size_t>(x1 - x0), color);
            }
        }
    });
    return FStatus = Status::Ok;
}
