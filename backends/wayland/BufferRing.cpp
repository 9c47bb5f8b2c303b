#include "backends/wayland/BufferRing.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace backends::wayland {

void BufferRing::onRelease(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}

void BufferRing::release() {
    for (Buffer& b : buffers_) {
        if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
        b = Buffer{};
    }
    if (memory_ != nullptr) munmap(memory_, bytes_);
    memory_ = nullptr;
    bytes_ = 0;
    size_ = {};
}

bool BufferRing::allocate(graphics::SizeI size) {
    release();
    if (size.width <= 0 || size.height <= 0) return false;
    const std::size_t stride = static_cast<std::size_t>(size.width) * 4;
    const std::size_t one = stride * static_cast<std::size_t>(size.height);
    const std::size_t bytes = one * kCount;
    if (bytes > static_cast<std::size_t>(INT32_MAX)) return false;   // wl_shm pools take an int32 size
    const int fd = memfd_create("region-demo-buffers", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return false;
    }
    // The pool never grows: sealing the size lets the compositor trust it.
    (void)fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<int32_t>(bytes));
    close(fd);   // the request carries its own copy of the descriptor
    memory_ = memory;
    bytes_ = bytes;
    size_ = size;
    for (int i = 0; i < kCount; ++i) {
        Buffer& b = buffers_[static_cast<std::size_t>(i)];
        b.buffer = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(one * static_cast<std::size_t>(i)), size.width,
                                             size.height, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
        b.pixels = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(memory) + one * static_cast<std::size_t>(i));
        b.stale = {0, 0, size.width, size.height};
        static const wl_buffer_listener listener = {&BufferRing::onRelease};
        wl_buffer_add_listener(b.buffer, &listener, &b);
    }
    wl_shm_pool_destroy(pool);
    return true;
}

void BufferRing::invalidate(graphics::RectI changed) {
    for (Buffer& b : buffers_) b.stale = b.stale.united(changed);
}

BufferRing::Buffer* BufferRing::takeCurrent(const graphics::Surface& frame) {
    if (frame.size() != size_ && !allocate(frame.size())) return nullptr;
    const auto free = std::find_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return !b.busy; });
    if (free == buffers_.end()) return nullptr;
    refresh(*free, frame);
    free->busy = true;
    return &*free;
}

void BufferRing::refresh(Buffer& buffer, const graphics::Surface& frame) {
    const graphics::RectI area = buffer.stale.intersected(frame.bounds());
    const auto width = static_cast<std::size_t>(size_.width);
    for (int y = area.y; y < area.bottom(); ++y) {
        std::memcpy(buffer.pixels + static_cast<std::size_t>(y) * width + static_cast<std::size_t>(area.x),
                    frame.row(y) + area.x, static_cast<std::size_t>(area.width) * sizeof(std::uint32_t));
    }
    buffer.stale = {};
}

int BufferRing::busyCount() const {
    return static_cast<int>(std::count_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.busy; }));
}

} // namespace backends::wayland
