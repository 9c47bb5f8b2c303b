#include "backends/wayland/ShmStorage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace backends::wayland {

void ShmBuffer::onRelease(void* data, wl_buffer*) {
    auto* b = static_cast<ShmBuffer*>(data);
    b->held_ = false;
    if (b->released_ != nullptr && *b->released_) (*b->released_)();
}

ShmBuffer::~ShmBuffer() {
    if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
    if (pixels_ != nullptr) munmap(pixels_, bytes_);
}

std::unique_ptr<ShmBuffer> ShmBuffer::make(wl_shm* shm, graphics::SizeI size, std::uint32_t format,
                                           const std::function<void()>* released) {
    const std::size_t stride = static_cast<std::size_t>(size.width) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(size.height);
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT32_MAX)) return nullptr;   // wl_shm takes an int32 size
    const int fd = memfd_create("wl_shm-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    // The pool never changes size: sealing it lets the compositor trust that.
    (void)fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<ShmBuffer> b(new ShmBuffer);
    b->pixels_ = static_cast<std::uint32_t*>(memory);
    b->bytes_ = bytes;
    b->released_ = released;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
    close(fd);   // the request carries its own copy of the descriptor
    b->buffer_ = wl_shm_pool_create_buffer(pool, 0, size.width, size.height, static_cast<std::int32_t>(stride), format);
    wl_shm_pool_destroy(pool);
    static const wl_buffer_listener listener = {&ShmBuffer::onRelease};
    wl_buffer_add_listener(b->buffer_, &listener, b.get());
    b->frame.pixels.view(b->pixels_, size.width, size.height);
    return b;
}

std::unique_ptr<toolkit::FrameBuffer> ShmStorage::make(graphics::SizeI size) {
    return ShmBuffer::make(shm_, size, format_, &released_);
}

} // namespace backends::wayland
