#pragma once

#include "graphics/Color.h"

#include <cstddef>
#include <cstdint>

// Source-over blending of unpremultiplied ARGB pixels. Inline: the loops that call these run
// once a pixel.
namespace graphics {

// x / 255 rounded, exact for 0 <= x <= 255 * 255.
constexpr std::uint32_t div255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source-over of `src` onto `dst`, each weighed exactly by its alpha.
constexpr ARGB blendOver(ARGB src, ARGB dst) {
    const std::uint32_t sa = alphaOf(src);
    const std::uint32_t da = alphaOf(dst);
    const std::uint32_t ws = sa * 255u;
    const std::uint32_t wd = da * (255u - sa);
    const std::uint32_t total = ws + wd;  // the result's alpha, times 255
    if (total == 0) return 0;
    const auto channel = [&](std::uint32_t s, std::uint32_t d) {
        return static_cast<std::uint8_t>((s * ws + d * wd + total / 2) / total);
    };
    return makeARGB(static_cast<std::uint8_t>((total + 127u) / 255u), channel(redOf(src), redOf(dst)),
                    channel(greenOf(src), greenOf(dst)), channel(blueOf(src), blueOf(dst)));
}

// Source-over of `color` at `coverage` (0..255, already multiplied by the colour's own
// alpha) onto a non-premultiplied pixel. On an opaque destination this is blendOver with
// the source's alpha taken as `coverage`, to the bit, and quicker; on a translucent one the
// destination's share is rounded to a whole first, as text has always been drawn.
inline ARGB blendCoverage(ARGB dst, ARGB color, std::uint32_t coverage) {
    const std::uint32_t inv = 255 - coverage;
    const std::uint32_t da = alphaOf(dst);
    if (da == 255) {
        // Red and blue side by side in one word, green in another: each 16-bit lane holds
        // at most 255 * 255 and the rounding division by 255 never carries across lanes.
        const auto div255x2 = [](std::uint32_t x) {
            x += 0x00800080u;
            return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        };
        const std::uint32_t rb = div255x2((color & 0x00FF00FFu) * coverage + (dst & 0x00FF00FFu) * inv);
        const std::uint32_t g = div255x2(((color >> 8) & 0xFFu) * coverage + ((dst >> 8) & 0xFFu) * inv);
        return 0xFF000000u | rb | (g << 8);
    }
    // Translucent destination: weigh it by what of it still shows through.
    const std::uint32_t dw = div255(da * inv);
    const std::uint32_t oa = coverage + dw;
    if (oa == 0) return 0;
    const auto channel = [&](std::uint32_t s, std::uint32_t d) {
        return (s * coverage + d * dw + oa / 2) / oa;
    };
    return (oa << 24) | (channel(redOf(color), redOf(dst)) << 16) | (channel(greenOf(color), greenOf(dst)) << 8) |
           channel(blueOf(color), blueOf(dst));
}

// `color` blended onto n pixels from `out`, each at its coverage (0..255) times the colour's alpha.
inline void blendMask(ARGB* out, const std::uint8_t* coverage, std::size_t n, ARGB color) {
    const std::uint32_t alpha = alphaOf(color);
    // No branch on coverage: blending at 0 and at 255 is exact, and edges of glyphs mix
    // both too finely for prediction.
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint32_t c = alpha == 255 ? coverage[x] : div255(coverage[x] * alpha);
        out[x] = blendCoverage(out[x], color, c);
    }
}

} // namespace graphics
