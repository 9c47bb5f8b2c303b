#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <memory>

namespace toolkit {

// The pixels one frame is drawn into: device pixels (the logical client size times `scale`),
// and the scale they were made for. A view of a window system's memory, or heap pixels.
struct Frame {
    graphics::Surface pixels;
    graphics::DeviceScale scale;
};

// One buffer of a backend's storage: the frame its memory holds. Backends derive from it to
// keep their handles beside the pixels; destroying it frees them, though the window system
// may still hold the buffer.
class FrameBuffer {
public:
    FrameBuffer() = default;
    virtual ~FrameBuffer() = default;
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    Frame frame;
};

// Where a frame ring's buffers come from: memory the backend's window system can show
// (shared memory, a compositor's pool, or the heap for a backend that puts or converts).
class FrameStorage {
public:
    virtual ~FrameStorage() = default;
    // A buffer of `size` device pixels (not empty), its pixels undefined; null when its
    // memory cannot be had.
    [[nodiscard]] virtual std::unique_ptr<FrameBuffer> make(graphics::SizeI size) = 0;
    // Whether the window system holds `buffer` now (shown and not yet let go): it may be
    // read then, never written.
    [[nodiscard]] virtual bool busy(const FrameBuffer& buffer) const = 0;
};

} // namespace toolkit

namespace toolkit {

// Frames in the heap, for a backend that copies or converts them to its window system when
// shown: such a buffer is never busy.
class HeapStorage : public FrameStorage {
public:
    [[nodiscard]] std::unique_ptr<FrameBuffer> make(graphics::SizeI size) override;
    [[nodiscard]] bool busy(const FrameBuffer&) const override { return false; }
};

} // namespace toolkit
