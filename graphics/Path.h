#pragma once

#include <span>
#include <vector>

namespace graphics {

enum class FillRule { EvenOdd, NonZero };

// An ellipse kept exactly as it was given: the single-precision rectangle it is inscribed
// in, widened to double once. Its interior is the open set
//   ((X - cx) / rx)^2 + ((Y - cy) / ry)^2 < 1.
struct Ellipse {
    double left = 0, top = 0, width = 0, height = 0;

    [[nodiscard]] constexpr double centreX() const { return left + width * 0.5; }
    [[nodiscard]] constexpr double centreY() const { return top + height * 0.5; }
    [[nodiscard]] constexpr double radiusX() const { return width * 0.5; }
    [[nodiscard]] constexpr double radiusY() const { return height * 0.5; }
    // The same ellipse in device pixels at `per120` / 120 of them a unit: each value times
    // per120 is exact in double, so only the division rounds, and at 120 nothing does.
    [[nodiscard]] constexpr Ellipse scaled(int per120) const {
        return {left * per120 / 120.0, top * per120 / 120.0, width * per120 / 120.0, height * per120 / 120.0};
    }
};

// Closed figures in one coordinate space, with the rule that decides their interior.
// Every figure winds the same way (as an ellipse added to a path does), so under the
// non-zero rule overlaps are inside and under even-odd they alternate.
// Coordinates are finite and within +-kCoordinateLimit; sizes are positive. Whoever
// adds a figure checks that (TGPGraphicsPath does); an empty path has no interior.
class Path {
public:
    static constexpr double kCoordinateLimit = 1 << 20;

    explicit Path(FillRule rule = FillRule::EvenOdd) : rule_(rule) {}

    void addEllipse(const Ellipse& ellipse) { ellipses_.push_back(ellipse); }
    void clear() { ellipses_.clear(); }

    [[nodiscard]] FillRule fillRule() const { return rule_; }
    [[nodiscard]] std::span<const Ellipse> ellipses() const { return ellipses_; }
    [[nodiscard]] bool isEmpty() const { return ellipses_.empty(); }

private:
    FillRule rule_;
    std::vector<Ellipse> ellipses_;
};

} // namespace graphics
