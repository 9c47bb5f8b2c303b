#include "support/CirclePoints.h"
#include "support/Scene.h"

#include <cstdio>

// Writes the scene as the C++ tests know it (support/Scene.h, support/CirclePoints.h) to a
// JSON file, for the tests that are not written in C++: sizes in client pixels, colours as
// 0xAARRGGBB numbers, the circles in painting order.
namespace {

bool writeReport(std::FILE* out, std::u16string_view report) {
    std::fputc('"', out);
    for (const char16_t c : report) {
        // The captions are ASCII; anything else would need escaping this writer does not do.
        if (c < 0x20 || c >= 0x7F || c == u'"' || c == u'\\') return false;
        std::fputc(static_cast<char>(c), out);
    }
    std::fputc('"', out);
    return true;
}

bool write(std::FILE* out) {
    using namespace testsupport;
    std::fprintf(out, "{\n  \"client_size\": [%d, %d],\n  \"strip_height\": %d,\n  \"paint_box_height\": %d,\n",
                 kDesignClientSize.width, kDesignClientSize.height, kStripHeight, kPaintBoxHeight);
    std::fprintf(out, "  \"background\": %u,\n  \"circles\": [\n", static_cast<unsigned>(regions::kBackground));
    const regions::Circle circles[] = {regions::kCircle1, regions::kCircle2};
    for (std::size_t i = 0; i < std::size(circles); ++i) {
        const regions::Circle& c = circles[i];
        std::fprintf(out, "    {\"x\": %d, \"y\": %d, \"diameter\": %d, \"color\": %u}%s\n", c.x, c.y, c.diameter,
                     static_cast<unsigned>(c.color), i + 1 < std::size(circles) ? "," : "");
    }
    std::fprintf(out, "  ],\n  \"points\": [\n");
    for (std::size_t i = 0; i < std::size(kCirclePoints); ++i) {
        const CirclePoint& p = kCirclePoints[i];
        std::fprintf(out, "    {\"x\": %d, \"y\": %d, \"report\": ", p.x, p.y);
        if (!writeReport(out, p.report)) return false;
        std::fprintf(out, "}%s\n", i + 1 < std::size(kCirclePoints) ? "," : "");
    }
    std::fprintf(out, "  ]\n}\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: scene_description OUT.json\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = write(out) && std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "scene_description: %s could not be written\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
