/*
 * Lends out shared-memory buffers to draw frames into and keeps their pictures in step. A frame
 * starts with take(), which marks a free buffer busy and copies in what it missed, and ends with
 * finished(), which makes that buffer the source of later copies and widens the stale area of the
 * others. Busy is cleared only by the compositor's release event, which arrives while events are
 * dispatched. remake() sets the size, so it comes before the first take().
 */
#include "backends/wayland/BufferRing.h"

#include "graphics/Pixels.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace backends::wayland {

void BufferRing::onRelease(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}

BufferRing::~BufferRing() {
    for (const auto& b : buffers_) destroy(*b);
}

void BufferRing::destroy(Buffer& b) {
    // The proxy goes first, so that no later release event reaches a Buffer its owner is about to
    // free.
    wl_buffer_destroy(b.buffer);
    munmap(b.pixels, b.bytes);
}

std::unique_ptr<BufferRing::Buffer> BufferRing::make(wl_shm* shm, graphics::SizeI size, std::uint32_t format) {
    // For 1920 by 1080 this gives 7680 bytes a row and 8294400 in all.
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
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(bytes));
    close(fd);   // the request carries its own copy of the descriptor
    auto b = std::make_unique<Buffer>();
    b->buffer = wl_shm_pool_create_buffer(pool, 0, size.width, size.height, static_cast<std::int32_t>(stride), format);
    wl_shm_pool_destroy(pool);
    b->pixels = static_cast<std::uint32_t*>(memory);
    b->bytes = bytes;
    // Stale all over, so a buffer that take() adds later gets the whole newest picture, not just
    // the latest change.
    b->stale = {0, 0, size.width, size.height};
    static const wl_buffer_listener listener = {&BufferRing::onRelease};
    // The listener keeps this address: buffers_ holds pointers so that its growth never moves a
    // Buffer.
    wl_buffer_add_listener(b->buffer, &listener, b.get());
    return b;
}

bool BufferRing::remake(graphics::SizeI size) {
    std::vector<std::unique_ptr<Buffer>> next;
    for (int i = 0; i < kInitialCount; ++i) {
        auto b = make(shm_, size, WL_SHM_FORMAT_XRGB8888);
        if (b == nullptr) {
            for (const auto& made : next) destroy(*made);
            return false;
        }
        next.push_back(std::move(b));
    }
    // The old buffers go only once every new one exists. Pointers from earlier take() calls dangle
    // from here on, newest_ among them, hence its reset below.
    for (const auto& b : buffers_) destroy(*b);
    buffers_ = std::move(next);
    size_ = size;
    newest_ = nullptr;
    return true;
}

BufferRing::Buffer* BufferRing::take() {
    auto free = std::find_if(buffers_.begin(), buffers_.end(), [](const auto& b) { return !b->busy; });
    if (free == buffers_.end()) {
        if (count() >= kMaxCount || size_.isEmpty()) return nullptr;
        auto b = make(shm_, size_, WL_SHM_FORMAT_XRGB8888);
        if (b == nullptr) return nullptr;
        buffers_.push_back(std::move(b));
        free = buffers_.end() - 1;
    }
    Buffer& buffer = **free;
    // Read from the newest picture even while the compositor holds it: only writing is barred.
    if (newest_ != nullptr && newest_ != &buffer) {
        graphics::Surface from, to;
        from.view(newest_->pixels, size_.width, size_.height);
        to.view(buffer.pixels, size_.width, size_.height);
        graphics::copyRect(from, to, buffer.stale);
        buffer.stale = {};
    }
    buffer.busy = true;
    return &buffer;
}

void BufferRing::finished(Buffer& buffer, graphics::RectI changed) {
    // If A is finished twice while B is held, B's stale area grows to cover both changes, and B's
    // next take() copies it from A.
    for (const auto& b : buffers_)
        if (b.get() != &buffer) b->stale = b->stale.united(changed);
    buffer.stale = {};   // it holds the newest picture: nothing in it is out of date
    newest_ = &buffer;
}

} // namespace backends::wayland
