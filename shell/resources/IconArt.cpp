// Draws the main icon, the window's two overlapping circles on a white tile with a thin
// grey rounded border, and writes two files per size: <dir>/region-demo-<n>.png for the
// icon theme, and <dir>/region-demo-<n>.argb, the same pixels as 32-bit ARGB words, least
// significant byte first, row by row, for the program to carry without decoding a PNG.
// Run at build time; usage: region-demo-icon-art <output-dir> <size>...

#include "graphics/Png.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace {

using graphics::ARGB;

constexpr ARGB kLightBlue = 0xFFADD8E6;
constexpr ARGB kGreen = 0xFF008000;
constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kBorder = 0xFF9A9A9A;

struct Circle {
    double cx, cy, r;
    [[nodiscard]] bool contains(double x, double y) const {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
    }
};

// Inside the square [inset, size - inset]^2 with corners rounded by `radius`.
bool inRoundedSquare(double x, double y, double size, double inset, double radius) {
    const double lo = inset, hi = size - inset;
    if (x < lo || x > hi || y < lo || y > hi) return false;
    const double cx = std::clamp(x, lo + radius, hi - radius);
    const double cy = std::clamp(y, lo + radius, hi - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Every sample takes the colour of the topmost shape over it; a pixel is the average of
// its samples, so edges are anti-aliased and the corners fade to transparent.
graphics::Surface drawIcon(int n) {
    const double size = n;
    const int ss = n <= 64 ? 16 : n <= 128 ? 8 : 4;
    const double border = std::max(1.0, size / 40);
    const double corner = size * 0.18;
    // The window's circles: radius 75, centres 50 apart, scaled to the tile's inside.
    const double scale = (size - 2 * border) * 0.9 / 250;
    const Circle left{size / 2 - 25 * scale, size / 2, 75 * scale};
    const Circle right{size / 2 + 25 * scale, size / 2, 75 * scale};

    graphics::Surface icon(n, n);
    for (int py = 0; py < n; ++py) {
        for (int px = 0; px < n; ++px) {
            std::uint32_t a = 0, r = 0, g = 0, b = 0;
            for (int sy = 0; sy < ss; ++sy) {
                for (int sx = 0; sx < ss; ++sx) {
                    const double x = px + (sx + 0.5) / ss;
                    const double y = py + (sy + 0.5) / ss;
                    if (!inRoundedSquare(x, y, size, 0, corner)) continue;
                    ARGB c = kBorder;
                    if (inRoundedSquare(x, y, size, border, std::max(0.0, corner - border))) c = kWhite;
                    if (left.contains(x, y)) c = kLightBlue;
                    if (right.contains(x, y)) c = kGreen;
                    a += 255;
                    r += graphics::redOf(c);
                    g += graphics::greenOf(c);
                    b += graphics::blueOf(c);
                }
            }
            const std::uint32_t samples = static_cast<std::uint32_t>(ss * ss);
            if (a == 0) continue;
            const std::uint32_t covered = a / 255;
            const auto avg = [&](std::uint32_t sum) { return static_cast<std::uint8_t>((sum + covered / 2) / covered); };
            icon.setPixel(px, py, graphics::makeARGB(static_cast<std::uint8_t>((a + samples / 2) / samples),
                                                     avg(r), avg(g), avg(b)));
        }
    }
    return icon;
}

bool writeRaw(const graphics::Surface& icon, const std::string& path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    for (const ARGB p : icon.pixels()) {
        const unsigned char bytes[] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                                       static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
        if (std::fwrite(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) return false;
    }
    return std::fflush(file.get()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output-dir> <size>...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        int n = 0;
        const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
        if (ec != std::errc() || end != arg.data() + arg.size() || n < 1 || n > 1024) {
            std::fprintf(stderr, "region-demo-icon-art: bad size \"%s\" (1..1024)\n", argv[i]);
            return 2;
        }
        const std::string base = dir + "/region-demo-" + std::string(arg);
        const graphics::Surface icon = drawIcon(n);
        std::string error;
        if (!graphics::writePng(icon, base + ".png", &error)) {
            std::fprintf(stderr, "region-demo-icon-art: %s\n", error.c_str());
            return 1;
        }
        if (!writeRaw(icon, base + ".argb")) {
            std::fprintf(stderr, "region-demo-icon-art: cannot write %s.argb\n", base.c_str());
            return 1;
        }
    }
    return 0;
}
