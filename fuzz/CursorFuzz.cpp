// The cursor theme's files as a hostile peer may write them: an Xcursor file, read at a few
// sizes, and the same bytes as an index.theme. Every read must lie inside the file, four at most, and
// whatever image comes out must be whole and hold its hotspot.

#include "backends/wayland/CursorImage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "cursor fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const int wanted : {1, 24, 64}) {
        int reads = 0;
        const auto image = backends::wayland::readCursorFile(size, [&](std::uint64_t offset, void* to, std::size_t n) {
            check(offset <= size && n <= size - offset, "a read outside the file");
            ++reads;
            std::memcpy(to, data + offset, n);
            return true;
        }, wanted);
        // The header, the table, the image's header and its pixels: nothing more, whatever the
        // table says.
        check(reads <= 4, "more read than the header, the table and one image");
        if (!image) continue;
        check(image->width >= 1 && image->width <= 0x7fff && image->height >= 1 && image->height <= 0x7fff, "a side out of bounds");
        check(static_cast<std::int64_t>(image->width) * image->height <= backends::wayland::kMaxCursorPixels, "too many pixels");
        check(image->pixels.size() == static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height),
              "pixels do not fill the image");
        check(image->hotX >= 0 && image->hotX < image->width && image->hotY >= 0 && image->hotY < image->height,
              "a hotspot outside the image");
    }
    for (const std::string& theme : backends::wayland::inheritedThemes({reinterpret_cast<const char*>(data), size})) {
        check(!theme.empty() && theme != "." && theme != ".." && theme.find('/') == std::string::npos &&
                  theme.find('\0') == std::string::npos,
              "an inherited theme that leaves the directory of themes");
    }
    return 0;
}
