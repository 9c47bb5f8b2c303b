#pragma once

#include "backends/x11/XConnection.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <vector>

namespace backends::x11 {

// Puts client-area pixels (ARGB frames) on one window. Holds one XImage of the frame's
// size, recreated only when that size changes: in shared memory when the server shares it
// with us (MIT-SHM, the attach trapped), else sent through the connection. Only the
// changed rectangle travels. Makes no X call once the connection is lost.
class Presenter {
public:
    // Largest image in bytes; Surface's own bound keeps real frames far below it.
    static constexpr std::size_t kMaxImageBytes = std::size_t{1} << 30;

    Presenter(Connection& connection, Window window, bool useShm);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    void present(const graphics::Surface& frame, graphics::RectI changed);
    [[nodiscard]] bool usesShm() const { return image_ != nullptr && shmAttached_; }

private:
    bool ensureImage(graphics::SizeI size);
    bool createShmImage(graphics::SizeI size);
    bool createPlainImage(graphics::SizeI size);
    void destroyImage();
    void copyPixels(const graphics::Surface& frame, graphics::RectI area);

    Connection& connection_;
    Window window_;
    GC gc_ = nullptr;
    Visual* visual_;
    unsigned depth_;
    bool shmWanted_;
    XImage* image_ = nullptr;
    graphics::SizeI imageSize_;
    XShmSegmentInfo shm_{};
    bool shmAttached_ = false;
    bool direct_ = false;             // image pixels are our ARGB words in host order
    std::vector<char> ownPixels_;     // a plain image whose pixels must be converted
};

} // namespace backends::x11
