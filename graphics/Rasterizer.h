#pragma once

#include "graphics/Geometry.h"
#include "graphics/Path.h"
#include "graphics/RegionSpans.h"

#include <cstddef>
#include <optional>

namespace graphics {

// Turns a path into the set of pixels whose centres (x + 0.5, y + 0.5) lie strictly
// inside it by its fill rule. A centre exactly on a rim is outside. The result is exact
// for that rule: each ellipse's extent in a row is solved from its equation, and where a
// span's end comes so close to a pixel centre that rounding could tip it, the equation
// itself is evaluated there; so a pixel is in the set exactly when inside() says its
// centre is.
class Rasterizer {
public:
    // Work (and memory) is bounded: a path whose figures together cover more than this
    // many rows is refused. Below it, the work grows with the rows each figure covers, plus
    // a sort of the figures, plus one word of row index for each row between the topmost
    // and the bottommost (rows that no figure covers cost nothing else).
    static constexpr std::size_t kMaxFigureRows = std::size_t{1} << 24;

    // nullopt when the path is over the bound; may throw std::bad_alloc.
    // At a device scale the path's figures are mapped to device pixels first (Ellipse::scaled)
    // and the rule is applied to device pixel centres; the bound counts device rows.
    [[nodiscard]] static std::optional<RegionSpans> rasterize(const Path& path, DeviceScale scale = {});

    // The rule for one ellipse, evaluated in double.
    [[nodiscard]] static bool inside(const Ellipse& e, double x, double y) {
        const double dx = (x - e.centreX()) / e.radiusX();
        const double dy = (y - e.centreY()) / e.radiusY();
        return dx * dx + dy * dy < 1.0;
    }
};

} // namespace graphics
