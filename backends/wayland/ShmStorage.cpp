#include "backends/wayland/ShmStorage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace backends::wayland {
namespace {

// Free memories kept for the next sizes, and memories the compositor holds after the ring let
// them go: one that never releases them must not make us keep every size's.
constexpr std::size_t kMaxFree = 2;
constexpr std::size_t kMaxRetiredHeld = ShmStorage::kMaxBuffers;

void onRelease(void* data, wl_buffer*) {
    auto* m = static_cast<ShmMemory*>(data);
    m->held = false;
    if (m->released != nullptr && *m->released) (*m->released)();
}
const wl_buffer_listener kBufferListener = {&onRelease};

// Room for a window that goes on growing: an eighth more than asked, which costs nothing until
// it is written (a memfd's pages are made as they are touched).
std::size_t withRoom(std::size_t bytes) {
    return std::min<std::size_t>(bytes + bytes / 8, static_cast<std::size_t>(INT32_MAX));
}

// Too large to be kept for a buffer of `bytes`: after a great shrink its pages are let go.
bool tooLarge(std::size_t capacity, std::size_t bytes) { return capacity > 2 * bytes + (std::size_t{1} << 20); }

bool isFree(const ShmMemory& m) { return !m.lent && !m.held; }

} // namespace

ShmMemory::~ShmMemory() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pool != nullptr) wl_shm_pool_destroy(pool);
    if (pixels != nullptr) munmap(pixels, capacity);
    if (fd >= 0) close(fd);
}

bool ShmMemory::fit(wl_shm* shm, graphics::SizeI wanted, std::uint32_t wantedFormat, std::size_t room) {
    const std::size_t bytes = bytesOf(wanted);
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT32_MAX)) return false;   // wl_shm takes an int32 size
    if (capacity < bytes) {
        if (fd < 0) {
            fd = memfd_create("wl_shm-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
            if (fd < 0) return false;
            // The memory only ever grows: sealing that lets the compositor trust it.
            (void)fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
        }
        // Without the room where the room cannot be had (a limit on file sizes).
        std::size_t grown = std::max(room, bytes);
        if (ftruncate(fd, static_cast<off_t>(grown)) != 0) {
            grown = bytes;
            if (ftruncate(fd, static_cast<off_t>(grown)) != 0) return false;
        }
        void* memory = pixels == nullptr ? mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                         : mremap(pixels, capacity, grown, MREMAP_MAYMOVE);
        if (memory == MAP_FAILED) return false;   // the mapping as it was, if any
        pixels = static_cast<std::uint32_t*>(memory);
        capacity = grown;
        if (pool == nullptr) pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(capacity));
        else wl_shm_pool_resize(pool, static_cast<std::int32_t>(capacity));
    }
    if (buffer != nullptr && (wanted != size || wantedFormat != format)) {
        wl_buffer_destroy(buffer);
        buffer = nullptr;
    }
    if (buffer == nullptr) {
        buffer = wl_shm_pool_create_buffer(pool, 0, wanted.width, wanted.height, wanted.width * 4, wantedFormat);
        wl_buffer_add_listener(buffer, &kBufferListener, this);
        size = wanted;
        format = wantedFormat;
        held = false;
    }
    return true;
}

std::unique_ptr<ShmBuffer> ShmBuffer::make(wl_shm* shm, graphics::SizeI size, std::uint32_t format) {
    auto memory = std::make_unique<ShmMemory>();
    if (!memory->fit(shm, size, format, ShmMemory::bytesOf(size))) return nullptr;
    auto b = std::make_unique<ShmBuffer>(*memory);
    b->own_ = std::move(memory);
    return b;
}

ShmBuffer::ShmBuffer(ShmMemory& memory) : memory_(&memory) {
    memory.lent = true;
    frame.pixels.view(memory.pixels, memory.size.width, memory.size.height);
}

ShmBuffer::~ShmBuffer() { memory_->lent = false; }

std::unique_ptr<toolkit::FrameBuffer> ShmStorage::make(graphics::SizeI size) {
    const std::size_t bytes = ShmMemory::bytesOf(size);
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    // The smallest free memory that holds the buffer, else the largest free one, grown.
    ShmMemory* pick = nullptr;
    for (const auto& m : memories_)
        if (isFree(*m) && m->capacity >= bytes && !tooLarge(m->capacity, bytes) && (pick == nullptr || m->capacity < pick->capacity))
            pick = m.get();
    for (const auto& m : memories_)
        if (pick == nullptr && isFree(*m) && m->capacity < bytes) pick = m.get();
    for (const auto& m : memories_)
        if (pick != nullptr && pick->capacity < bytes && isFree(*m) && m->capacity < bytes && m->capacity > pick->capacity)
            pick = m.get();
    const bool made = pick == nullptr;
    if (made) {
        memories_.push_back(std::make_unique<ShmMemory>());
        pick = memories_.back().get();
    }
    if (!pick->fit(shm_, size, format_, withRoom(bytes))) {
        if (made) memories_.pop_back();
        return nullptr;
    }
    pick->released = &released_;
    auto buffer = std::make_unique<ShmBuffer>(*pick);
    trim(bytes);
    return buffer;
}

void ShmStorage::trim(std::size_t asked) {
    std::size_t free = 0, retired = 0;
    // The newest first: what was let go last is likeliest to be of the next size.
    for (auto it = memories_.rbegin(); it != memories_.rend();) {
        const ShmMemory& m = **it;
        const bool drop = isFree(m) ? tooLarge(m.capacity, asked) || ++free > kMaxFree : !m.lent && ++retired > kMaxRetiredHeld;
        if (drop) it = decltype(it)(memories_.erase(std::next(it).base()));
        else ++it;
    }
}

} // namespace backends::wayland
