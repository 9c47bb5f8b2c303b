#pragma once

#include "graphics/Geometry.h"

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace backends::wayland {

// The wl_shm buffers one surface's frames are drawn into and shown from, all of one size,
// each in its own memfd mapping: two to begin with, more (up to kMaxCount) only while the
// compositor holds all of them, as it may for a moment after a commit before it releases the
// one it showed before. A buffer the compositor holds (attached, not yet released) is never
// written. The newest finished buffer holds the picture; every other remembers what changed
// in it since that buffer last held it, so that making it current copies only that. Remade
// at a new size; buffers the compositor still holds then are destroyed on our side only,
// which the protocol allows.
class BufferRing {
public:
    static constexpr int kInitialCount = 2;
    static constexpr int kMaxCount = 4;

    explicit BufferRing(wl_shm* shm) : shm_(shm) {}
    ~BufferRing();
    BufferRing(const BufferRing&) = delete;
    BufferRing& operator=(const BufferRing&) = delete;

    struct Buffer {
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;   // XRGB8888 (ARGB in host order), stride == width
        std::size_t bytes = 0;
        bool busy = false;                 // ours until released: handed out, pending or attached
        graphics::RectI stale;             // out of date in this buffer
    };

    // Buffers of `size` in place of the ones there are; false, with the ring as it was, when
    // their memory cannot be had. The first frame drawn at a new size is drawn whole.
    bool remake(graphics::SizeI size);
    // A buffer neither we nor the compositor hold, brought up to date from the newest picture
    // and taken as busy; null when kMaxCount buffers are held or no more memory can be had.
    Buffer* take();
    // `buffer` now holds the newest picture, `changed` being what differs from the last one.
    void finished(Buffer& buffer, graphics::RectI changed);
    [[nodiscard]] graphics::SizeI size() const { return size_; }
    [[nodiscard]] int count() const { return static_cast<int>(buffers_.size()); }

    // One buffer of `size` and wl_shm `format` in a memfd of its own, whole and stale; null
    // when its memory cannot be had. Freed with destroy().
    static std::unique_ptr<Buffer> make(wl_shm* shm, graphics::SizeI size, std::uint32_t format);
    static void destroy(Buffer& b);

private:
    static void onRelease(void* data, wl_buffer* buffer);

    wl_shm* shm_;
    graphics::SizeI size_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    Buffer* newest_ = nullptr;   // null until the first frame at this size is finished
};

} // namespace backends::wayland
