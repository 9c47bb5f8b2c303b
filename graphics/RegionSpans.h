#pragma once

#include "graphics/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace graphics {

// Pixels [x0, x1) of one row.
struct Span {
    int x0 = 0, x1 = 0;
    friend constexpr bool operator==(Span, Span) = default;
};

// A set of pixels stored as sorted, disjoint, non-adjacent spans per row: all spans in one
// contiguous array, and a row index that gives each row of the bounds its slice of it.
// Pixel (x, y) is the unit square [x, x + 1) x [y, y + 1) in the coordinates the set was
// built in. Empty means no pixels and empty bounds. contains() never allocates and costs
// the same for any size of region: a bounds test, one index lookup, a scan of that row's
// few spans.
class RegionSpans {
public:
    RegionSpans() = default;
    // rowStarts holds one offset into spans per row from `top` on, plus the end offset.
    // Empty rows at either end are dropped; the bounds are computed from the spans.
    RegionSpans(int top, std::vector<std::uint32_t> rowStarts, std::vector<Span> spans);

    [[nodiscard]] const RectI& bounds() const { return bounds_; }
    [[nodiscard]] bool isEmpty() const { return spans_.empty(); }

    [[nodiscard]] bool contains(int x, int y) const noexcept {
        // Unsigned differences fold each bounds test into one comparison, and wrap
        // harmlessly for points at the integer extremes.
        const unsigned r = static_cast<unsigned>(y) - static_cast<unsigned>(bounds_.y);
        const unsigned c = static_cast<unsigned>(x) - static_cast<unsigned>(bounds_.x);
        if (r >= static_cast<unsigned>(bounds_.height) || c >= static_cast<unsigned>(bounds_.width)) return false;
        const Span* s = spans_.data() + rowStarts_[r];
        const Span* const end = spans_.data() + rowStarts_[r + 1];
        for (; s != end; ++s) {
            if (x < s->x0) return false;
            if (x < s->x1) return true;
        }
        return false;
    }

    // The spans of row y, empty outside the bounds.
    [[nodiscard]] std::span<const Span> row(int y) const noexcept {
        if (y < bounds_.y || y >= bounds_.bottom()) return {};
        const auto r = static_cast<std::size_t>(y - bounds_.y);
        return {spans_.data() + rowStarts_[r], spans_.data() + rowStarts_[r + 1]};
    }

    // Checks every invariant above; for assertions and tests.
    [[nodiscard]] bool isValid() const;

private:
    RectI bounds_;
    std::vector<std::uint32_t> rowStarts_;  // bounds_.height + 1 offsets, or none when empty
    std::vector<Span> spans_;
};

} // namespace graphics
