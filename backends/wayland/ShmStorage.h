#pragma once

#include "backends/wayland/WaylandLibraries.h"
#include "graphics/Geometry.h"
#include "toolkit/Frame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace backends::wayland {

// One wl_shm buffer in a memfd mapping of its own, stride == width; its frame's pixels view
// that mapping. Held from the attach that shows it until the compositor releases it.
// Destroying it destroys the buffer on our side only, which the protocol allows while the
// compositor still holds it.
class ShmBuffer final : public toolkit::FrameBuffer {
public:
    // Of `size` and wl_shm `format`; null when its memory cannot be had. `released`, if set,
    // is called each time the compositor lets it go; it outlives the buffer.
    [[nodiscard]] static std::unique_ptr<ShmBuffer> make(wl_shm* shm, graphics::SizeI size, std::uint32_t format,
                                                         const std::function<void()>* released = nullptr);
    ~ShmBuffer() override;

    [[nodiscard]] wl_buffer* buffer() const { return buffer_; }
    [[nodiscard]] std::uint32_t* pixels() const { return pixels_; }
    // Attached: the compositor may read it until it releases it.
    void attached() { held_ = true; }
    [[nodiscard]] bool isHeld() const { return held_; }

private:
    ShmBuffer() = default;
    static void onRelease(void* data, wl_buffer* buffer);

    wl_buffer* buffer_ = nullptr;
    std::uint32_t* pixels_ = nullptr;   // XRGB8888 (ARGB in host order)
    std::size_t bytes_ = 0;
    bool held_ = false;
    const std::function<void()>* released_ = nullptr;
};

// A surface's frames in wl_shm buffers, for the toolkit's frame ring: a buffer is busy while
// the compositor holds it. `released` (if any) hears of each buffer the compositor lets go.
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

private:
    wl_shm* shm_;
    std::uint32_t format_ = WL_SHM_FORMAT_XRGB8888;
    std::function<void()> released_;
};

} // namespace backends::wayland
