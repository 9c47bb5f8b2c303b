#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace backends::wayland {

// The wl_shm buffers one surface presents from, all of one size, each in its own memfd
// mapping: two to begin with, more (up to kMaxCount) only while the compositor holds all of
// them, as it may for a moment after a commit before it releases the one it showed before.
// A buffer the compositor holds (attached, not yet released) is never written. Each buffer
// remembers what changed in the picture since it was last brought up to date, so that making
// it current again copies only that. Remade at a new size; buffers the compositor still holds
// then are destroyed on our side only, which the protocol allows.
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
        std::uint32_t* pixels = nullptr;   // XRGB8888, stride == width
        std::size_t bytes = 0;
        bool busy = false;                 // ours until released: handed out or attached
        graphics::RectI stale;             // out of date in this buffer
    };

    // Marks `changed` of the picture as out of date in every buffer.
    void invalidate(graphics::RectI changed);
    // A free buffer of `frame`'s size brought up to date from it, taken as busy; null when
    // kMaxCount buffers are held or the memory could not be had.
    Buffer* takeCurrent(const graphics::Surface& frame);
    // Brings a buffer we hold and the compositor does not up to date again from `frame`.
    void refresh(Buffer& buffer, const graphics::Surface& frame);
    [[nodiscard]] graphics::SizeI size() const { return size_; }
    [[nodiscard]] int count() const { return static_cast<int>(buffers_.size()); }

private:
    bool add();
    void clear();
    static void onRelease(void* data, wl_buffer* buffer);

    wl_shm* shm_;
    graphics::SizeI size_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
};

} // namespace backends::wayland
