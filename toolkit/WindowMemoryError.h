#pragma once

#include "graphics/Geometry.h"

#include <cstdio>
#include <new>

namespace toolkit {

// A window's pixels that could not be had, said in words with the size asked for ("not enough
// memory for a window of 16384 x 700"). Still a std::bad_alloc for whoever catches those; the
// text is kept in the object, since there may be no memory left to build a string.
class WindowMemoryError final : public std::bad_alloc {
public:
    explicit WindowMemoryError(graphics::SizeI size) noexcept {
        std::snprintf(what_, sizeof what_, "not enough memory for a window of %d x %d", size.width, size.height);
    }
    [[nodiscard]] const char* what() const noexcept override { return what_; }

private:
    char what_[64];
};

} // namespace toolkit
