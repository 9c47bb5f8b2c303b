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

BufferRing::~BufferRing() { clear(); }

void BufferRing::clear() {
    for (const auto& b : buffers_) {
        wl_buffer_destroy(b->buffer);
        munmap(b->pixels, b->bytes);
    }
    buffers_.clear();
    size_ = {};
}

bool BufferRing::add() {
    const std::size_t stride = static_cast<std::size_t>(size_.width) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(size_.height);
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT32_MAX)) return false;   // wl_shm takes an int32 size
    const int fd = memfd_create("region-demo-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return false;
    }
    // The pool never changes size: sealing it lets the compositor trust that.
    (void)fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(bytes));
    close(fd);   // the request carries its own copy of the descriptor
    auto b = std::make_unique<Buffer>();
    b->buffer = wl_shm_pool_create_buffer(pool, 0, size_.width, size_.height, static_cast<std::int32_t>(stride),
                                          WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    b->pixels = static_cast<std::uint32_t*>(memory);
    b->bytes = bytes;
    b->stale = {0, 0, size_.width, size_.height};
    static const wl_buffer_listener listener = {&BufferRing::onRelease};
    wl_buffer_add_listener(b->buffer, &listener, b.get());
    buffers_.push_back(std::move(b));
    return true;
}

void BufferRing::invalidate(graphics::RectI changed) {
    for (const auto& b : buffers_) b->stale = b->stale.united(changed);
}

BufferRing::Buffer* BufferRing::takeCurrent(const graphics::Surface& frame) {
    if (frame.size() != size_) {
        clear();
        size_ = frame.size();
        for (int i = 0; i < kInitialCount; ++i) {
            if (!add()) break;
        }
    }
    auto free = std::find_if(buffers_.begin(), buffers_.end(), [](const auto& b) { return !b->busy; });
    if (free == buffers_.end()) {
        if (count() >= kMaxCount || !add()) return nullptr;
        free = buffers_.end() - 1;
    }
    Buffer& buffer = **free;
    refresh(buffer, frame);
    buffer.busy = true;
    return &buffer;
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

} // namespace backends::wayland
