#pragma once

#include "backends/x11/XConnection.h"
#include "backends/x11/XPixelFormat.h"
#include "backends/x11/XShmSegment.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/FrameRing.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace backends::x11 {

// An XImage whose pixels are not Xlib's to free (a segment's, a frame's, a band's).
struct BorrowedImageDeleter {
    void operator()(XImage* image) const noexcept;
};
using BorrowedImage = std::unique_ptr<XImage, BorrowedImageDeleter>;

// Shows one window's frames, drawn into the buffers of its own frame ring. A buffer is a
// shared-memory image when the server shares memory with us (MIT-SHM, the attach trapped),
// the visual takes our ARGB words as they are and the frame is no larger than kMaxShmBytes:
// shown by a put of the changed rectangle, which the server reads after the put returns, so
// the image is busy until it has. Otherwise a buffer is heap pixels: for another visual with
// shared memory, converted as it is shown into a shared image of its size and put from there;
// else put (converted first for another visual) through plain images in bands that fit the
// server's largest request.
// The segment grows by doubling (up to kMaxShmBytes) and serves every size that fits, so a
// resize costs no new segment and no round trip. Makes no X call once the connection is lost.
class Presenter final : public toolkit::FrameStorage {
public:
    // Frames larger than this go through plain images: the segment never duplicates a huge frame.
    static constexpr std::size_t kMaxShmBytes = std::size_t{64} << 20;

    // Throws std::runtime_error with one line when the window's visual cannot show our pixels.
    Presenter(Connection& connection, Window window, bool useShm);
    ~Presenter() override;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // The frame seam's two calls for this window (see toolkit::Backend): beginFrame answers
    // not now (null) while the server has not yet read the last shared-memory put (its image
    // is the buffer itself, or the one heap frames are converted into), and never waits for
    // it; endFrame shows `damage`.
    [[nodiscard]] toolkit::Frame* beginFrame(graphics::SizeI size, graphics::DeviceScale scale = {});
    void endFrame(graphics::RectI damage);
    // Whether `event` is the server's word that it has read a put, after which a frame
    // beginFrame refused can be had: the backend posts a toolkit::FrameReadyEvent then.
    [[nodiscard]] bool frameReadyAfter(const XEvent& event);
    // The last frame asked for was refused only because the server had not read the one before:
    // what it was to show comes once the server has.
    [[nodiscard]] bool heldBack() const { return heldForServer_; }
    // Fills `area` of the window with one colour, by the server, without a frame.
    void fill(graphics::RectI area, graphics::ARGB colour);
    // What the server paints by itself wherever the window gains area or is exposed.
    void setWindowBackground(graphics::ARGB colour);
    // The size of the frame begun and not yet ended (device pixels); empty when none is.
    [[nodiscard]] graphics::SizeI drawingSize() const { return ring_.isDrawing() ? ring_.size() : graphics::SizeI{}; }
    // Whether the last buffer made is in shared memory.
    [[nodiscard]] bool usesShm() const { return lastInShm_; }

    // The ring's storage.
    [[nodiscard]] std::unique_ptr<toolkit::FrameBuffer> make(graphics::SizeI size) override;
    [[nodiscard]] bool busy(const toolkit::FrameBuffer& buffer) const override;

private:
    class Buffer;
    [[nodiscard]] std::unique_ptr<Buffer> makeShm(graphics::SizeI size);
    [[nodiscard]] ShmSegment* segmentFor(std::size_t bytes);
    void show(const Buffer& buffer, graphics::RectI area);
    void putShm(XImage* image, const ShmSegment* segment, graphics::RectI area);
    // Converts `area` into the shared image for converted frames and puts it; false where
    // there is none (too large, no segment), to be put plainly.
    bool putConverted(const graphics::Surface& frame, graphics::RectI area);
    // Whether the server may still read the last shared-memory put; reads what has come
    // from it first, without waiting.
    [[nodiscard]] bool serverReading();
    void putPlain(const graphics::Surface& frame, graphics::RectI area);
    // `area` of `frame` converted into `image` at `to`.
    void convert(const graphics::Surface& frame, graphics::RectI area, XImage* image, graphics::PointI to);
    [[nodiscard]] int bandRows(int width) const;

    Connection& connection_;
    Window window_;
    GC gc_ = nullptr;
    Visual* visual_;
    unsigned depth_;
    PixelFormat format_;
    bool shmWanted_;
    bool lastInShm_ = false;
    std::size_t maxRequestBytes_;
    std::shared_ptr<ShmSegment> segment_;   // the one new images go in; buffers keep theirs
    std::size_t touchedBytes_ = 0;    // of segment_, at most: the largest image since made or discarded
    std::optional<std::size_t> discardFrom_;  // where segment_'s pages go back once the server has read it
    int completionType_ = -1;         // of MIT-SHM's completion event
    const ShmSegment* putFrom_ = nullptr;  // the server may still read it
    unsigned long putSerial_ = 0;     // the request number of the last shared-memory put
    bool refused_ = false;            // a frame was refused since the last one handed out
    bool heldForServer_ = false;      // refused only because the server was still reading
    std::vector<char> band_;          // converted pixels of one plain band
    BorrowedImage converted_;         // in convertedSegment_: heap frames converted for the visual
    std::shared_ptr<ShmSegment> convertedSegment_;
    graphics::SizeI convertedSize_;
    toolkit::FrameRing ring_{*this, 1};  // last: its buffers go before the rest
};

} // namespace backends::x11
