// Runs of pixels written straight into image rows must match what Xlib's own XPutPixel
// writes, in every pixel size and byte order a server may ask for.
#include <gtest/gtest.h>

// After gtest: Xlib defines None and Bool as macros.
#include "backends/x11/XImageRuns.h"

#include <string>
#include <vector>

namespace {

// A ZPixmap image over `data`, laid out by hand as Xlib would for a server of `byteOrder`.
XImage imageOver(std::vector<char>& data, int width, int height, int depth, int bits, int byteOrder) {
    XImage image{};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.byte_order = byteOrder;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = byteOrder;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bits_per_pixel = bits;
    image.bytes_per_line = ((width * bits + 31) / 32) * 4;
    image.red_mask = depth >= 16 ? 0xF800 : 0;
    data.assign(static_cast<std::size_t>(image.bytes_per_line) * static_cast<std::size_t>(height), '\x5A');
    image.data = data.data();
    EXPECT_NE(XInitImage(&image), 0);
    return image;
}

TEST(ImageRunsTest, RunsMatchXPutPixelInEveryPixelSizeAndByteOrder) {
    struct Case { int depth, bits; unsigned long pixel; };
    const Case cases[] = {{8, 8, 0xA7}, {16, 16, 0xF81F}, {15, 16, 0x7C1F}, {24, 32, 0xADD8E6},
                          {32, 32, 0xFF00FF80}, {24, 24, 0x123456}, {1, 1, 1}, {4, 4, 0xB}};
    for (const Case& k : cases) {
        for (const int order : {LSBFirst, MSBFirst}) {
            SCOPED_TRACE("depth " + std::to_string(k.depth) + ", " + std::to_string(k.bits) + " bits, " +
                         (order == LSBFirst ? "LSBFirst" : "MSBFirst"));
            std::vector<char> ours, theirs;
            XImage a = imageOver(ours, 13, 3, k.depth, k.bits, order);
            XImage b = imageOver(theirs, 13, 3, k.depth, k.bits, order);
            // A run that starts and ends inside the row, beside untouched pixels on both sides.
            backends::x11::putRun(&a, 2, 1, 9, k.pixel);
            for (int x = 2; x < 11; ++x) XPutPixel(&b, x, 1, k.pixel);
            EXPECT_EQ(ours, theirs);
            EXPECT_EQ(XGetPixel(&a, 2, 1), k.pixel);
            EXPECT_EQ(XGetPixel(&a, 10, 1), k.pixel);
        }
    }
}

} // namespace
