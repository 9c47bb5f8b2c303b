#pragma once

#include "graphics/Geometry.h"
#include "toolkit/Frame.h"

#include <memory>
#include <vector>

namespace toolkit {

// The buffers one window's frames are drawn into, over a backend's storage: up to
// `maxBuffers` of one device size and scale, made as they are needed. The buffer handed out
// holds the last frame shown: the newest buffer again when the window system does not hold
// it, else a free one, into which what later frames changed since it last held the picture
// is copied first (each buffer keeps that stale area). A buffer the storage calls busy is
// never handed out. A new size or scale makes new buffers, and the caller draws that first
// frame whole.
class FrameRing {
public:
    FrameRing(FrameStorage& storage, int maxBuffers);
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // The frame to draw the next picture into, of `logical` size at `scale`; until end(), a
    // further call of the same size and scale gives the same frame as it is. An empty size
    // gives an empty frame and leaves the buffers alone. Null when every buffer is busy and
    // no more may be made: the caller waits for the window system to let one go and asks
    // again. Throws std::bad_alloc when the storage has no memory, FrameTooLarge when the
    // frame does not fit (graphics::fitsInFrame); the ring stays as it was.
    [[nodiscard]] Frame* begin(graphics::SizeI logical, graphics::DeviceScale scale = {});
    // The frame begun now holds the newest picture, `damage` (device pixels) being what
    // differs from the one before. Returns its buffer, for the backend to show; null when
    // none was begun (or an empty one).
    FrameBuffer* end(graphics::RectI damage);

    // The buffer holding the newest picture, null until one is finished at this size.
    [[nodiscard]] FrameBuffer* newest() const { return newest_; }
    [[nodiscard]] bool isDrawing() const { return drawing_ != nullptr; }
    [[nodiscard]] graphics::SizeI size() const { return size_; }
    [[nodiscard]] graphics::DeviceScale scale() const { return scale_; }
    [[nodiscard]] int count() const { return static_cast<int>(slots_.size()); }
    // Frees every buffer.
    void clear();

private:
    struct Slot {
        std::unique_ptr<FrameBuffer> buffer;
        graphics::RectI stale;   // changed by later frames since it last held the picture
    };
    [[nodiscard]] Slot* free();
    Slot* makeSlot(graphics::SizeI size, graphics::DeviceScale scale, std::vector<Slot>& into);
    void replace(graphics::SizeI size, graphics::DeviceScale scale);

    FrameStorage& storage_;
    int maxBuffers_;
    graphics::SizeI size_;          // device pixels
    graphics::DeviceScale scale_;
    std::vector<Slot> slots_;
    FrameBuffer* newest_ = nullptr;
    FrameBuffer* drawing_ = nullptr;
    Frame empty_;
};

} // namespace toolkit
