#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace backends::wayland {

// One cursor image: premultiplied ARGB pixels, rows top to bottom, and the hotspot, within
// the image.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint32_t> pixels;
};

// The pointer's arrow ("left_ptr", else "default") from the cursor theme `theme` (null: the
// user's default) at the size nearest `size`, read alone from its file; nullopt when no
// installed theme has one.
[[nodiscard]] std::optional<CursorImage> loadArrowCursor(const char* theme, int size);

} // namespace backends::wayland
