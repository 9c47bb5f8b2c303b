#include "backends/wayland/CursorImage.h"

// libXcursor reads cursor themes' files and talks to no X server; its header declares its
// X calls too, which is why it is included here alone.
#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <memory>

namespace backends::wayland {

std::optional<CursorImage> loadArrowCursor(const char* theme, int size) {
    struct Destroy { void operator()(XcursorImage* i) const noexcept { XcursorImageDestroy(i); } };
    for (const char* name : {"left_ptr", "default"}) {
        const std::unique_ptr<XcursorImage, Destroy> image(XcursorLibraryLoadImage(name, theme, size));
        if (!image || image->width == 0 || image->height == 0 || image->width > 1024 || image->height > 1024) continue;
        CursorImage out;
        out.width = static_cast<int>(image->width);
        out.height = static_cast<int>(image->height);
        // The theme's file says where the hotspot is: held to the image, where it must lie.
        out.hotX = static_cast<int>(std::min(image->xhot, image->width - 1));
        out.hotY = static_cast<int>(std::min(image->yhot, image->height - 1));
        out.pixels.assign(image->pixels, image->pixels + static_cast<std::size_t>(image->width) * image->height);
        return out;
    }
    return std::nullopt;
}

} // namespace backends::wayland
