#pragma once

#include <cstdlib>
#include <string_view>

// Where the pointer goes over the paint area and what the label must then say: one table
// for the region pair, the main window and the whole program under X. Paint-area
// coordinates; the circles are 150 across at (40, 20) and (90, 20).
namespace testsupport {

struct CirclePoint {
    int x, y;
    std::u16string_view report;
};

inline constexpr CirclePoint kCirclePoints[] = {
    {60, 95, u" Region1"},          // the left circle's crescent
    {220, 95, u" Region2"},         // the right circle alone
    {140, 95, u" Region1 Region2"}, // the lens
    {115, 95, u" Region1 Region2"}, // each centre lies in the other circle
    {20, 95, u""},                  // left of both
    {140, 10, u""},                 // above both
};

// The table's first point whose report is `report`.
constexpr const CirclePoint& pointFor(std::u16string_view report) {
    for (const CirclePoint& p : kCirclePoints)
        if (p.report == report) return p;
    std::abort();
}

} // namespace testsupport
