#pragma once

#include <cstdint>

// The pixels x11_driver presents, recomputed by the tests that read them back.
namespace testsupport {

constexpr std::uint32_t framePixel(int width, int height, int x, int y) {
    const auto r = static_cast<std::uint32_t>((x * 255) / (width > 1 ? width - 1 : 1));
    const auto g = static_cast<std::uint32_t>((y * 255) / (height > 1 ? height - 1 : 1));
    const auto b = static_cast<std::uint32_t>((x ^ y) & 0xFF);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

constexpr std::uint32_t iconPixel(int side, int x, int y) {
    return 0xFF000000u | (static_cast<std::uint32_t>(side) << 16) | (static_cast<std::uint32_t>(x) << 8) |
           static_cast<std::uint32_t>(y);
}

} // namespace testsupport
