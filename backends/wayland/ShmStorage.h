#pragma once

#include "backends/wayland/WaylandLibraries.h"
#include "graphics/Geometry.h"
#include "toolkit/Frame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace backends::wayland {

// One memfd mapping shared with the compositor through its wl_shm pool, and the wl_buffer
// made in it last (stride == width). It may be grown (never shrunk) and its buffer made anew
// at another size or format, which keeps its pages: a window whose size changes at every
// frame writes into memory it has already touched instead of faulting in fresh pages.
struct ShmMemory {
    ShmMemory() = default;
    ~ShmMemory();
    ShmMemory(const ShmMemory&) = delete;
    ShmMemory& operator=(const ShmMemory&) = delete;

    // Its buffer of `size` and `format`, growing the memory to `capacity` bytes where it must;
    // false, and no buffer, when the memory cannot be had.
    bool fit(wl_shm* shm, graphics::SizeI size, std::uint32_t format, std::size_t capacity);
    [[nodiscard]] static std::size_t bytesOf(graphics::SizeI size) {
        return static_cast<std::size_t>(size.width) * 4 * static_cast<std::size_t>(size.height);
    }

    int fd = -1;
    std::uint32_t* pixels = nullptr;   // XRGB8888 or ARGB8888 (ARGB in host order)
    std::size_t capacity = 0;          // bytes mapped, and the pool's size
    wl_shm_pool* pool = nullptr;
    wl_buffer* buffer = nullptr;
    graphics::SizeI size;
    std::uint32_t format = WL_SHM_FORMAT_XRGB8888;
    bool held = false;    // attached, not yet released: the compositor may read it
    bool lent = false;    // a ShmBuffer draws in it
    const std::function<void()>* released = nullptr;   // told of each release, if set
};

// A frame's buffer in a ShmMemory: its pixels view the memory's buffer. Held from the attach
// that shows it until the compositor releases it. A buffer of its own (make) destroys its
// memory with it, on our side only, which the protocol allows while the compositor still
// holds it; one of a ShmStorage gives its memory back to the storage.
class ShmBuffer final : public toolkit::FrameBuffer {
public:
    // Of `size` and wl_shm `format`, in memory of its own; null when it cannot be had.
    [[nodiscard]] static std::unique_ptr<ShmBuffer> make(wl_shm* shm, graphics::SizeI size, std::uint32_t format);
    // In `memory`, which the caller keeps for longer.
    explicit ShmBuffer(ShmMemory& memory);
    ~ShmBuffer() override;

    [[nodiscard]] wl_buffer* buffer() const { return memory_->buffer; }
    [[nodiscard]] std::uint32_t* pixels() const { return memory_->pixels; }
    // Attached: the compositor may read it until it releases it.
    void attached() { memory_->held = true; }
    [[nodiscard]] bool isHeld() const { return memory_->held; }

private:
    ShmMemory* memory_;
    std::unique_ptr<ShmMemory> own_;   // of make()
};

// A surface's frames in wl_shm buffers, for the toolkit's frame ring: a buffer is busy while
// the compositor holds it. `released` (if any) hears of each buffer the compositor lets go.
// The memories of buffers the ring let go are kept and made into its next buffers, of
// whatever size, once the compositor has released them: a resize drag reallocates nothing and
// faults in no fresh pages while the window does not grow past what it has. At most
// kMaxBuffers are kept free; one much larger than the buffer asked for is let go.
class ShmStorage final : public toolkit::FrameStorage {
public:
    // More than two only while the compositor holds both, as it may for a moment after a
    // commit before it releases the one it showed before.
    static constexpr int kMaxBuffers = 4;

    explicit ShmStorage(wl_shm* shm, std::function<void()> released = {}) : shm_(shm), released_(std::move(released)) {}
    [[nodiscard]] std::unique_ptr<toolkit::FrameBuffer> make(graphics::SizeI size) override;
    // The wl_shm format of the buffers made from now on: XRGB8888 (the default) or, for a
    // surface with clear pixels, ARGB8888.
    void setFormat(std::uint32_t format) { format_ = format; }
    [[nodiscard]] bool busy(const toolkit::FrameBuffer& buffer) const override {
        return static_cast<const ShmBuffer&>(buffer).isHeld();
    }
    // How many memories it has, lent, held or free.
    [[nodiscard]] std::size_t memoryCount() const { return memories_.size(); }

private:
    void trim(std::size_t asked);

    wl_shm* shm_;
    std::uint32_t format_ = WL_SHM_FORMAT_XRGB8888;
    std::function<void()> released_;
    std::vector<std::unique_ptr<ShmMemory>> memories_;
};

} // namespace backends::wayland
