#pragma once

#include "backends/x11/XConnection.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <memory>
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

// One System V shared-memory segment, attached to the X server (MIT-SHM) and to us. Marked
// for removal as soon as the system allows, so that it goes with its last user even if we
// are killed; detached from the server while the connection lives, and from us always.
class ShmSegment {
public:
    // Null when no segment can be had; `refusal` then says why if the server refused the
    // attach (a remote server, another IPC namespace), and stays empty if the system did.
    static std::unique_ptr<ShmSegment> attach(Connection& connection, std::size_t bytes,
                                              std::optional<std::string>& refusal);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    [[nodiscard]] char* data() const { return info_.shmaddr; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    // Gives the memory from byte `from` on back to the system (it reads as zeros when touched
    // again); false where the system cannot. The server must not be reading it.
    bool discardFrom(std::size_t from);
    // What an image in this segment points to for every later put: stable while the segment lives.
    [[nodiscard]] XShmSegmentInfo* info() { return &info_; }

private:
    ShmSegment(Connection& connection, std::size_t bytes) : connection_(connection), capacity_(bytes) {}

    Connection& connection_;
    XShmSegmentInfo info_{};
    std::size_t capacity_;
    bool attached_ = false;
};

// An XImage whose pixels are not Xlib's to free (a segment's, a frame's, a band's).
struct BorrowedImageDeleter {
    void operator()(XImage* image) const noexcept;
};
using BorrowedImage = std::unique_ptr<XImage, BorrowedImageDeleter>;

// Puts client-area pixels (ARGB frames) on one window. Through a shared-memory image when the
// server shares memory with us (MIT-SHM, the attach trapped) and the frame is no larger than
// kMaxShmBytes; else through plain images, in bands that fit the server's largest request.
// The segment grows by doubling (up to kMaxShmBytes) and serves every size that fits, so a
// resize costs no new segment and no round trip. The server reads it after the put returns:
// it is written again only once the server has handled that put. Only the changed rectangle
// travels. Makes no X call once the connection is lost.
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
    // The shared-memory image's pixels as a surface of `size` to draw the next frame into,
    // once the server has read the last put of them; null where the frame cannot be drawn
    // there (no shared memory, too large, pixels that are not our ARGB words in host order).
    // The pixels are those of the last frame drawn there if it had this size.
    [[nodiscard]] graphics::Surface* beginFrame(graphics::SizeI size);
    // Shows `changed` of the surface beginFrame gave.
    void endFrame(graphics::RectI changed);
    // Fills `area` of the window with one colour, by the server, without a frame.
    void fill(graphics::RectI area, graphics::ARGB colour);
    // What the server paints by itself wherever the window gains area or is exposed.
    void setWindowBackground(graphics::ARGB colour);
    [[nodiscard]] bool usesShm() const { return image_ != nullptr; }

private:
    bool ensureShmImage(graphics::SizeI size);
    void releaseShm();
    void putShm(graphics::RectI area);
    // Returns once the server has handled the last shared-memory put (or the connection is lost).
    void awaitServerRead();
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
    std::unique_ptr<ShmSegment> segment_;
    BorrowedImage image_;             // the frame's size, in segment_; or null
    graphics::SizeI imageSize_;
    std::size_t touchedBytes_ = 0;    // of segment_, at most: the largest image since made or discarded
    int completionType_ = -1;         // of MIT-SHM's completion event
    bool putPending_ = false;         // the server may still read segment_
    unsigned long putSerial_ = 0;     // the request number of the last shared-memory put
    std::vector<char> band_;          // converted pixels of one plain band
    graphics::Surface drawn_;         // a view of image_'s pixels while frames are drawn there
};

} // namespace backends::x11
