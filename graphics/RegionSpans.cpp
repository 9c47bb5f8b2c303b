/*
 * Builds the row index of a pixel set and checks it. The constructor takes over the offsets and
 * spans, cuts empty rows from both ends and derives tight bounds from what remains; isValid then
 * re-derives those bounds independently, and the constructor asserts the result.
 */
#include "graphics/RegionSpans.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <utility>

namespace graphics {

RegionSpans::RegionSpans(int top, std::vector<std::uint32_t> rowStarts, std::vector<Span> spans)
    : rowStarts_(std::move(rowStarts)), spans_(std::move(spans)) {
    assert(!rowStarts_.empty() && rowStarts_.back() == spans_.size());
    if (spans_.empty()) {
        rowStarts_.clear();
        return;
    }
    // Both searches stop because there is at least one span, so some neighbouring offsets differ.
    // Offsets {0,0,2,2,3,3} give first = 1 and end = 4, leaving {0,2,2,3}: three rows, the middle
    // one empty.
    std::size_t first = 0;
    while (rowStarts_[first + 1] == rowStarts_[first]) ++first;
    std::size_t end = rowStarts_.size() - 1;
    while (rowStarts_[end - 1] == rowStarts_[end]) --end;
    // Keep offsets [first, end]; the spans before rowStarts_[first] are none, since the
    // rows before `first` are empty.
    rowStarts_.erase(rowStarts_.begin() + static_cast<std::ptrdiff_t>(end) + 1, rowStarts_.end());
    // The tail is erased before the head, since erasing the head shifts the positions that `end`
    // refers to.
    rowStarts_.erase(rowStarts_.begin(), rowStarts_.begin() + static_cast<std::ptrdiff_t>(first));

    int minX = INT_MAX, maxX = INT_MIN;
    for (std::size_t r = 0; r + 1 < rowStarts_.size(); ++r) {
        if (rowStarts_[r] == rowStarts_[r + 1]) continue;
        // Spans are sorted within a row, so its first and last ones give its extent.
        minX = std::min(minX, spans_[rowStarts_[r]].x0);
        maxX = std::max(maxX, spans_[rowStarts_[r + 1] - 1].x1);
    }
    bounds_ = {minX, top + static_cast<int>(first), maxX - minX, static_cast<int>(end - first)};
    assert(isValid());
}

bool RegionSpans::isValid() const {
    if (spans_.empty()) return rowStarts_.empty() && bounds_.isEmpty();
    if (bounds_.isEmpty() || rowStarts_.size() != static_cast<std::size_t>(bounds_.height) + 1) return false;
    if (rowStarts_.front() != 0 || rowStarts_.back() != spans_.size()) return false;
    // The first and last rows must hold spans, or the bounds would be too tall.
    if (rowStarts_[1] == rowStarts_[0] || rowStarts_[rowStarts_.size() - 2] == rowStarts_.back()) return false;
    int minX = INT_MAX, maxX = INT_MIN;
    for (std::size_t r = 0; r + 1 < rowStarts_.size(); ++r) {
        if (rowStarts_[r + 1] < rowStarts_[r]) return false;
        for (std::uint32_t i = rowStarts_[r]; i < rowStarts_[r + 1]; ++i) {
            const Span& s = spans_[i];
            if (s.x0 >= s.x1) return false;
            // Disjoint and not touching: touching spans would have been one.
            if (i > rowStarts_[r] && spans_[i - 1].x1 >= s.x0) return false;
            minX = std::min(minX, s.x0);
            maxX = std::max(maxX, s.x1);
        }
    }
    return minX == bounds_.x && maxX == bounds_.right();
}

} // namespace graphics
