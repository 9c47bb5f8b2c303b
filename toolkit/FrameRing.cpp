/*
 * Hands out a buffer for each new frame and copies into it only what it missed. begin() picks or
 * makes a buffer, updates it from the newest one and marks it as being drawn; end() makes it the
 * newest and adds the damage to the other slots' stale areas. The newest and drawing pointers
 * refer to buffers the slots own, so whatever drops the slots resets both.
 */
#include "toolkit/FrameRing.h"

#include "graphics/Pixels.h"
#include "toolkit/WindowMemoryError.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <utility>

namespace toolkit {

FrameRing::FrameRing(FrameStorage& storage, int maxBuffers) : storage_(storage), maxBuffers_(std::max(maxBuffers, 1)) {}

FrameRing::~FrameRing() { clear(); }

void FrameRing::clear() {
    slots_.clear();
    newest_ = drawing_ = nullptr;
    size_ = {};
}

// The new slot is stale all over because its pixels are undefined: begin() then fills it whole
// from the newest buffer, if there is one.
FrameRing::Slot* FrameRing::makeSlot(graphics::SizeI size, graphics::DeviceScale scale, std::vector<Slot>& into) {
    std::unique_ptr<FrameBuffer> b = storage_.make(size);
    if (b == nullptr) return nullptr;
    assert(b->frame.pixels.size() == size);
    b->frame.scale = scale;
    into.push_back({std::move(b), {0, 0, size.width, size.height}});
    return &into.back();
}

void FrameRing::replace(graphics::SizeI size, graphics::DeviceScale scale) {
    // The new buffer first: without its memory the old buffers and their picture stay.
    std::vector<Slot> next;
    // Room for the full count now, so that makeSlot() adding a slot later moves none.
    next.reserve(static_cast<std::size_t>(maxBuffers_));
    if (makeSlot(size, scale, next) == nullptr) throw std::bad_alloc();
    slots_ = std::move(next);
    size_ = size;
    scale_ = scale;
    newest_ = drawing_ = nullptr;
}

FrameRing::Slot* FrameRing::free() {
    // The newest again when it is ours: it needs nothing copied.
    for (Slot& s : slots_)
        if (s.buffer.get() == newest_ && !storage_.busy(*s.buffer)) return &s;
    for (Slot& s : slots_)
        if (!storage_.busy(*s.buffer)) return &s;
    if (count() >= maxBuffers_) return nullptr;
    return makeSlot(size_, scale_, slots_);
}

Frame* FrameRing::begin(graphics::SizeI logical, graphics::DeviceScale scale) {
    if (!graphics::fitsInFrame(logical, scale)) throw FrameTooLarge();
    const graphics::SizeI size = scale.toDevice(logical);
    if (size.isEmpty()) {
        // A frame begun and left may have been drawn into: it no longer holds the picture.
        for (Slot& s : slots_)
            if (s.buffer.get() == drawing_) s.stale = s.buffer->frame.pixels.bounds();
        drawing_ = nullptr;
        empty_.scale = scale;
        return &empty_;
    }
    // The scale is compared as well, since two scales can round to the same device size.
    if (size != size_ || scale != scale_ || slots_.empty()) replace(size, scale);
    if (drawing_ != nullptr) return &drawing_->frame;
    Slot* slot = free();
    if (slot == nullptr) return nullptr;
    // With buffers A and B: frame 2 goes into B while A is held, and its damage becomes A's stale
    // area. When A is free for frame 3, only that area is copied from B.
    if (newest_ != nullptr && slot->buffer.get() != newest_)
        graphics::copyRect(newest_->frame.pixels, slot->buffer->frame.pixels, slot->stale);
    slot->stale = {};
    drawing_ = slot->buffer.get();
    return &drawing_->frame;
}

FrameBuffer* FrameRing::end(graphics::RectI damage) {
    FrameBuffer* shown = std::exchange(drawing_, nullptr);
    if (shown == nullptr) return nullptr;
    // Clipped so that no stale area reaches past the pixels when begin() copies it.
    damage = damage.intersected(shown->frame.pixels.bounds());
    for (Slot& s : slots_)
        if (s.buffer.get() != shown) s.stale = s.stale.united(damage);
    newest_ = shown;
    return shown;
}

} // namespace toolkit

namespace toolkit {

std::unique_ptr<FrameBuffer> HeapStorage::make(graphics::SizeI size) {
    auto b = std::make_unique<FrameBuffer>();
    b->frame.pixels.resize(size.width, size.height);
    return b;
}

} // namespace toolkit
