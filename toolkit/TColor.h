#pragma once

#include "graphics/Color.h"

#include <cstdint>

// A colour as the toolkit's properties hold it: 0x00RRGGBB for a plain colour, or a system
// colour (clSystemColorFlag plus an index) that resolves to the current look's value when drawn.
enum TColor : std::uint32_t {
    clBlack = 0x000000,
    clWhite = 0xFFFFFF,
    clSystemColorFlag = 0x80000000u,
    clWindow = 0x80000005u,
    clWindowText = 0x80000008u,
    clBtnFace = 0x8000000Fu,
    clBtnText = 0x80000012u,
};

[[nodiscard]] constexpr bool isSystemColor(TColor c) { return (c & clSystemColorFlag) != 0; }

// The opaque ARGB value the colour draws with.
[[nodiscard]] constexpr graphics::ARGB ColorToARGB(TColor c) {
    if (!isSystemColor(c)) return 0xFF000000u | (c & 0x00FFFFFFu);
    switch (c) {
    case clWindow: return 0xFFFFFFFFu;
    case clBtnFace: return 0xFFF0F0F0u;
    case clWindowText:
    case clBtnText:
    default: return 0xFF000000u;
    }
}
