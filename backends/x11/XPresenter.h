#pragma once

#include "backends/x11/XConnection.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace backends::x11 {

// How ARGB colours become pixel values of one visual: shifted into the masks of a TrueColor
// visual, or the nearest of a small palette allocated in the default colormap of a
// colour-mapped one (PseudoColor, StaticColor, GrayScale, StaticGray). Frees its colours.
class PixelFormat {
public:
    // Throws std::runtime_error with one line when the visual cannot show our pixels.
    PixelFormat(Connection& connection, Visual* visual, unsigned depth);
    ~PixelFormat();
    PixelFormat(const PixelFormat&) = delete;
    PixelFormat& operator=(const PixelFormat&) = delete;

    // Pixels are our ARGB words as they are (32 bits, 8-8-8 masks); the byte order is the image's.
    [[nodiscard]] bool isArgb() const { return argb_; }
    [[nodiscard]] unsigned long pixel(graphics::ARGB colour);

private:
    struct Entry { int r, g, b; unsigned long pixel; };

    Connection& connection_;
    Visual* visual_;
    bool trueColor_ = false;
    bool argb_ = false;
    Colormap colormap_ = None;
    std::vector<Entry> palette_;
    std::unordered_map<graphics::ARGB, unsigned long> nearest_;
};

// Puts client-area pixels (ARGB frames) on one window. Through one shared-memory image of
// the frame's size when the server shares memory with us (MIT-SHM, the attach trapped) and
// the frame is no larger than kMaxShmBytes; else through plain images, in bands that fit the
// server's largest request. Only the changed rectangle travels. Makes no X call once the
// connection is lost.
class Presenter {
public:
    // Frames larger than this go through plain images: the segment never duplicates a huge frame.
    static constexpr std::size_t kMaxShmBytes = std::size_t{64} << 20;

    // Throws std::runtime_error with one line when the window's visual cannot show our pixels.
    Presenter(Connection& connection, Window window, bool useShm);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    void present(const graphics::Surface& frame, graphics::RectI changed);
    // Fills `area` of the window with one colour, by the server, without a frame.
    void fill(graphics::RectI area, graphics::ARGB colour);
    [[nodiscard]] bool usesShm() const { return image_ != nullptr; }

private:
    bool ensureShmImage(graphics::SizeI size);
    void destroyShmImage();
    void putPlain(const graphics::Surface& frame, graphics::RectI area);
    void convert(const graphics::Surface& frame, graphics::RectI area, XImage* image, graphics::PointI to);
    [[nodiscard]] int bandRows(int width) const;

    Connection& connection_;
    Window window_;
    GC gc_ = nullptr;
    Visual* visual_;
    unsigned depth_;
    PixelFormat format_;
    bool shmWanted_;
    std::size_t maxRequestBytes_;
    XImage* image_ = nullptr;         // the shared-memory image, or null
    graphics::SizeI imageSize_;
    XShmSegmentInfo shm_{};
    std::vector<char> band_;          // converted pixels of one plain band
};

} // namespace backends::x11
