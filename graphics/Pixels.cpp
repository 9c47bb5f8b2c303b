#include "graphics/Pixels.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace graphics {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GRAPHICS_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GRAPHICS_ADDRESS_SANITIZER 1
#endif

// A job that writes more than a core's own cache holds has its lines fetched from further
// out before each is overwritten, unless the processor knows the whole line will be: a string
// store does, the C library's vector fill does not, and there the string store takes half the
// time (a 33 MB clear: 250 against 600 us). Within that cache the vector fill is quicker
// (256 KB: 1.0 against 1.5 us). Runs shorter than kStringRunBytes pay more for starting the
// string store than it saves (rows of 2 KB: 50 against 43 us; of 7.5 KB: 79 against 81 us).
constexpr std::size_t kStringRunBytes = std::size_t{6} << 10;

std::size_t stringJobBytes() {
    static const std::size_t bytes = [] {
        const long level2 = sysconf(_SC_LEVEL2_CACHE_SIZE);
        return static_cast<std::size_t>(level2 > 0 ? level2 : 1L << 20) / 4 * 3;
    }();
    return bytes;
}

bool isUniformBytes(ARGB color) { return color == (color & 0xFFu) * 0x01010101u; }

void vectorFill(ARGB* p, std::size_t n, ARGB color) {
    // The C library's fill of 32-bit units (wchar_t is one here) is as wide as its memset.
    static_assert(sizeof(wchar_t) == sizeof(ARGB));
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(color), n);
}

void stringFill(ARGB* p, std::size_t n, ARGB color) {
    // memset is the C library's string store, tuned by it to the processor: taken for white,
    // black and clear. It has none for a pattern of four bytes; the processor does.
    if (isUniformBytes(color)) {
        std::memset(p, static_cast<int>(color & 0xFFu), n * sizeof(ARGB));
        return;
    }
#if (defined(__x86_64__) || defined(__i386__)) && !defined(GRAPHICS_ADDRESS_SANITIZER)
    asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(color) : "memory");
#else
    // The sanitizer cannot see into the assembly's stores, and so could not bound them.
    vectorFill(p, n, color);
#endif
}

void fillRunOfLargeJob(ARGB* p, std::size_t n, ARGB color) {
    if (n * sizeof(ARGB) >= kStringRunBytes) stringFill(p, n, color);
    else vectorFill(p, n, color);
}

// Copies of a few pixels, inline: a call of the C library's copy a row costs more than the
// row does. From four pixels on, by four at a time, the last four overlapping the ones before.
void copyShort(ARGB* to, const ARGB* from, std::size_t n) {
#if defined(__SSE2__)
    if (n >= 4) {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        if (i < n)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 4),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 4)));
        return;
    }
#endif
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}

constexpr std::size_t kShortCopy = 64;

} // namespace

void fillPixels(ARGB* p, std::size_t n, ARGB color) { fillRunFor(n * sizeof(ARGB))(p, n, color); }

FillRun fillRunFor(std::size_t bytes) { return bytes >= stringJobBytes() ? fillRunOfLargeJob : vectorFill; }

void fillBlock(ARGB* first, std::size_t stride, std::size_t width, std::size_t height, ARGB color, FillRun run) {
    if (run == fillPixels) {
        // A narrow column (a frame's edge) costs a call a row through the C library's fill;
        // stores of our own are quicker there.
        if (width <= 8 && width != stride) {
            for (std::size_t y = 0; y < height; ++y)
                for (std::size_t x = 0; x < width; ++x) first[y * stride + x] = color;
            return;
        }
        run = fillRunFor(width * height * sizeof(ARGB));
    }
    if (width == stride) {
        run(first, width * height, color);
        return;
    }
    for (std::size_t y = 0; y < height; ++y) run(first + y * stride, width, color);
}

void fillRect(Surface& surface, RectI area, ARGB color) {
    const RectI r = area.intersected(surface.bounds());
    if (r.isEmpty()) return;
    fillBlock(surface.row(r.y) + r.x, surface.stride(), static_cast<std::size_t>(r.width),
              static_cast<std::size_t>(r.height), color);
}

void copyRect(const Surface& from, Surface& to, RectI area) {
    const RectI r = area.intersected(from.bounds()).intersected(to.bounds());
    if (r.isEmpty()) return;
    if (r.width == from.width() && r.width == to.width() && from.isContiguous() && to.isContiguous()) {
        std::copy_n(from.row(r.y), static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height), to.row(r.y));
        return;
    }
    for (int y = r.y; y < r.bottom(); ++y) std::copy_n(from.row(y) + r.x, r.width, to.row(y) + r.x);
}

void copyPixels(Surface& to, RectI area, const ARGB* from, std::size_t fromStride) {
    const RectI r = area.intersected(to.bounds());
    if (r.isEmpty()) return;
    from += static_cast<std::size_t>(r.y - area.y) * fromStride + static_cast<std::size_t>(r.x - area.x);
    const auto n = static_cast<std::size_t>(r.width);
    const std::size_t stride = to.stride();
    ARGB* row = to.row(r.y) + r.x;
    ARGB* const end = row + static_cast<std::size_t>(r.height) * stride;
#if defined(__SSE2__)
    if (fromStride == 0 && n >= 4 && n <= 16) {
        // The same few pixels a row (a frame's side): held in registers, four stores a row at most.
        const auto load = [from](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)); };
        const __m128i a = load(0), b = load(std::min<std::size_t>(4, n - 4)), c = load(std::min<std::size_t>(8, n - 4)),
                      d = load(n - 4);
        const auto store = [](ARGB* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
        const std::size_t bi = std::min<std::size_t>(4, n - 4), ci = std::min<std::size_t>(8, n - 4);
        for (; row != end; row += stride) {
            store(row, a);
            store(row + bi, b);
            store(row + ci, c);
            store(row + n - 4, d);
        }
        return;
    }
#endif
    for (; row != end; row += stride, from += fromStride) {
        if (n <= kShortCopy) copyShort(row, from, n);
        else std::copy_n(from, n, row);
    }
}

} // namespace graphics
