#pragma once

#include "graphics/Geometry.h"

#include <cstdio>
#include <new>

namespace toolkit {

// A frame that does not fit (graphics::fitsInFrame) at the scale it would be drawn at: no
// memory could hold it. Thrown where the frame is begun, told apart from memory running out so
// that the message names the cause.
class FrameTooLarge final : public std::bad_alloc {
public:
    [[nodiscard]] const char* what() const noexcept override { return "frame too large"; }
};

// A window's pixels that could not be had, said in words with the size asked for ("not enough
// memory for a window of 16384 x 700"; for a FrameTooLarge, "a window of 1 x 100000 is larger
// than can be drawn (16384 device pixels a side)"). Still a std::bad_alloc for whoever catches
// those; the text is kept in the object, since there may be no memory left to build a string.
class WindowMemoryError final : public std::bad_alloc {
public:
    explicit WindowMemoryError(graphics::SizeI size, bool tooLarge = false) noexcept {
        if (tooLarge)
            std::snprintf(what_, sizeof what_, "a window of %d x %d is larger than can be drawn (%d device pixels a side)",
                          size.width, size.height, graphics::kMaxDeviceSide);
        else
            std::snprintf(what_, sizeof what_, "not enough memory for a window of %d x %d", size.width, size.height);
    }
    [[nodiscard]] const char* what() const noexcept override { return what_; }

private:
    char what_[112];
};

} // namespace toolkit
