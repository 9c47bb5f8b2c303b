#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace backends::x11 {

// Writes `count` copies of `pixel` into row `y` of a ZPixmap `image` from column `x`.
// Rows of 8, 16 or 32 bits a pixel are written straight, in the image's byte order:
// XPutPixel costs a call and a switch on the format a pixel. Other layouts (24 bits packed,
// 1 and 4 bits) go through XPutPixel.
inline void putRun(XImage* image, int x, int y, int count, unsigned long pixel) {
    const int bits = image->bits_per_pixel;
    if (image->format != ZPixmap || (bits != 8 && bits != 16 && bits != 32)) {
        for (int i = 0; i < count; ++i) XPutPixel(image, x + i, y, pixel);
        return;
    }
    const bool swap = image->byte_order != (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
    char* out = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    const auto store = [&](auto value) {
        using Word = decltype(value);
        if constexpr (sizeof(Word) == 2) value = swap ? __builtin_bswap16(value) : value;
        if constexpr (sizeof(Word) == 4) value = swap ? __builtin_bswap32(value) : value;
        char* at = out + static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(Word));
        for (int i = 0; i < count; ++i) std::memcpy(at + static_cast<std::size_t>(i) * sizeof(Word), &value, sizeof(Word));
    };
    if (bits == 8) store(static_cast<std::uint8_t>(pixel));
    else if (bits == 16) store(static_cast<std::uint16_t>(pixel));
    else store(static_cast<std::uint32_t>(pixel));
}

} // namespace backends::x11
