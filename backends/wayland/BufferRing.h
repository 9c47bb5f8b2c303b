#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <wayland-client.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace backends::wayland {

// The wl_shm buffers one surface presents from: kCount buffers of one size in one memfd
// mapping. A buffer the compositor holds (attached, not yet released) is never written.
// Each buffer remembers what changed in the picture since it was last brought up to date,
// so that making it current again writes only that. Remade whole at a new size; buffers the
// compositor still holds then are destroyed on our side only, which the protocol allows.
class BufferRing {
public:
    static constexpr int kCount = 2;

    explicit BufferRing(wl_shm* shm) : shm_(shm) {}
    ~BufferRing() { release(); }
    BufferRing(const BufferRing&) = delete;
    BufferRing& operator=(const BufferRing&) = delete;

    struct Buffer {
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;   // XRGB8888, stride == width
        bool busy = false;                 // attached and not released yet
        graphics::RectI stale;             // out of date in this buffer
    };

    // Marks `changed` of the picture as out of date in every buffer.
    void invalidate(graphics::RectI changed);
    // A free buffer of `size`, brought up to date from `frame` (of that size), or null when
    // every buffer is held or the memory could not be had. Takes the buffer as busy.
    Buffer* takeCurrent(const graphics::Surface& frame);
    // Brings a buffer we hold and the compositor does not up to date again from `frame`.
    void refresh(Buffer& buffer, const graphics::Surface& frame);
    [[nodiscard]] graphics::SizeI size() const { return size_; }
    [[nodiscard]] int busyCount() const;

private:
    bool allocate(graphics::SizeI size);
    void release();
    static void onRelease(void* data, wl_buffer* buffer);

    wl_shm* shm_;
    graphics::SizeI size_;
    void* memory_ = nullptr;
    std::size_t bytes_ = 0;
    std::array<Buffer, kCount> buffers_{};
};

} // namespace backends::wayland
