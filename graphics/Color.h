#pragma once

#include <cstdint>

namespace graphics {

// 0xAARRGGBB, alpha in the top byte; the layout of every pixel of a Surface.
using ARGB = std::uint32_t;

constexpr std::uint8_t alphaOf(ARGB c) { return static_cast<std::uint8_t>(c >> 24); }
constexpr std::uint8_t redOf(ARGB c) { return static_cast<std::uint8_t>(c >> 16); }
constexpr std::uint8_t greenOf(ARGB c) { return static_cast<std::uint8_t>(c >> 8); }
constexpr std::uint8_t blueOf(ARGB c) { return static_cast<std::uint8_t>(c); }
constexpr ARGB makeARGB(std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (ARGB{a} << 24) | (ARGB{r} << 16) | (ARGB{g} << 8) | ARGB{b};
}

} // namespace graphics
