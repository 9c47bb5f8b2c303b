/*
 * Writes surfaces to PNG files and reads them back, from the file and from memory, and feeds the
 * reader broken input. A generated pattern goes through the writer and must return pixel for
 * pixel. Broken inputs are made either by damaging a file the writer produced or by assembling
 * chunks by hand, with correct checksums so that the claimed size is what gets judged. Failures
 * must come back as an empty result with a one-line message, not as an exception.
 */
#include "graphics/Png.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using graphics::ARGB;
using graphics::Surface;

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::filesystem::path tempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("graphics_tests_" + std::to_string(::getpid()) + "_" + name);
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<unsigned char> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every channel distinct, alpha neither 0 nor 255 in places: a swapped channel,
// a premultiplied write or an off-by-one row stride shows as a mismatch.
Surface pattern(int width, int height) {
    Surface s(width, height);
    // The casts wrap modulo 256, so alpha rises and falls across a row: at y = 0 it is 222 for x =
    // 6, then 259 - 256 = 3 for x = 7.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s.setPixel(x, y, graphics::makeARGB(static_cast<std::uint8_t>(x * 37 + y),
                                                static_cast<std::uint8_t>(x * 11 + 3),
                                                static_cast<std::uint8_t>(y * 13 + 5),
                                                static_cast<std::uint8_t>(x ^ y)));
    return s;
}

// Appends length, type, data and checksum. The type is a four-letter literal; its terminating zero
// makes the array five long and is not written.
void appendChunk(std::vector<unsigned char>& png, const char (&type)[5], const std::vector<unsigned char>& data) {
    // PNG numbers are big-endian, so the top byte goes first: 100000 becomes 00 01 86 A0.
    const auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(v >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the checksum covers the type and the data but not
    // the length.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = start; i < png.size(); ++i) {
        crc ^= png[i];
        // One bit of CRC-32 per step. The subtraction gives all ones when the low bit is set and
        // zero otherwise, so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put32(crc ^ 0xFFFFFFFFu);
}

// A PNG whose header claims `width` x `height` and whose image data is empty: enough for
// libpng to report the size, so a reader that trusted it would allocate it all.
std::vector<unsigned char> headerOnlyPng(std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    for (const std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<unsigned char>(v >> shift));
    // With the eight bytes of width and height this makes the 13 bytes an IHDR must have.
    header.insert(header.end(), {8, 6, 0, 0, 0});   // 8-bit RGBA, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", {});
    appendChunk(png, "IEND", {});
    return png;
}

TEST(Png, RoundTripKeepsEveryChannelOfEveryPixel) {
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{3, 7}, std::pair{64, 48}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Surface original = pattern(w, h);
        const auto path = tempPath("roundtrip.png");
        std::string error;
        ASSERT_TRUE(graphics::writePng(original, path.string(), &error)) << error;

        const auto fromFile = graphics::readPngFile(path.string(), &error);
        ASSERT_TRUE(fromFile) << error;
        const auto bytes = fileBytes(path);
        const auto fromMemory = graphics::readPng(bytes, &error);
        ASSERT_TRUE(fromMemory) << error;
        std::filesystem::remove(path);

        for (const Surface* s : {&*fromFile, &*fromMemory}) {
            // The sizes must agree first: the comparison below takes its length from the first
            // range alone and would read past a smaller original.
            ASSERT_EQ(s->size(), original.size());
            EXPECT_TRUE(std::equal(s->pixels().begin(), s->pixels().end(), original.pixels().begin()));
        }
    }
}

TEST(Png, BadInputGivesNulloptAndOneLine) {
    const Surface s = pattern(8, 8);
    const auto path = tempPath("bad.png");
    ASSERT_TRUE(graphics::writePng(s, path.string()));
    const auto good = fileBytes(path);
    std::filesystem::remove(path);

    const std::vector<unsigned char> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    std::vector<unsigned char> corrupt = good;
    // Flipping every bit makes sure the byte really changes.
    corrupt[corrupt.size() / 2] ^= 0xFF;   // inside the compressed data: CRC or inflate fails
    const std::vector<unsigned char> garbage = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};

    // The oversized header claims 10,000,000,000 pixels, and its message must name the limit,
    // 16384. The small header passes the size check, so there the missing image data has to be
    // what fails.
    const struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* says = "";
    } cases[] = {
        {"empty", {}},
        {"garbage", garbage},
        {"truncated", truncated},
        {"corrupt", corrupt},
        {"larger than a surface may be", headerOnlyPng(100000, 100000), "16384"},
        {"header alone", headerOnlyPng(4, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(graphics::readPng(c.bytes, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(graphics::readPng(garbage));   // no error sink: still no crash
}

TEST(Png, FileErrorsNameThePath) {
    std::string error;
    EXPECT_FALSE(graphics::readPngFile("/nonexistent/dir/x.png", &error));
    EXPECT_NE(error.find("/nonexistent/dir/x.png"), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(graphics::writePng(pattern(2, 2), "/nonexistent/dir/x.png", &error));
    EXPECT_NE(error.find("/nonexistent/dir/x.png"), std::string::npos) << error;

    // An empty surface can't be written, and the refusal must not leave a file behind.
    const auto path = tempPath("empty.png");
    error.clear();
    EXPECT_FALSE(graphics::writePng(Surface(), path.string(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
