#include "graphics/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace graphics {
namespace {

// One ellipse prepared for row-by-row scanning.
class EllipseScanner {
public:
    explicit EllipseScanner(const Ellipse& e)
        : e_(e), cx_(e.centreX()), cy_(e.centreY()), rx_(e.radiusX()), ry_(e.radiusY()),
          nearest_(static_cast<int>(std::floor(cx_))) {
        // One row of slack each way; rows whose centres miss come out empty.
        firstRow_ = static_cast<int>(std::floor(cy_ - ry_ - 0.5));
        endRow_ = static_cast<int>(std::ceil(cy_ + ry_ - 0.5)) + 1;
    }

    [[nodiscard]] int firstRow() const { return firstRow_; }
    [[nodiscard]] int endRow() const { return endRow_; }

    // The pixels of row y whose centres are inside; false if there are none.
    bool row(int y, Span& out) const {
        const double cyRow = y + 0.5;
        const double dy = (cyRow - cy_) / ry_;
        const double rest = 1.0 - dy * dy;
        if (rest <= 0.0) return false;
        // The row's inside set is one run of pixels around the centre column, since the
        // equation grows monotonically with the distance from the centre, rounding too.
        // If the pixel nearest the centre is out, so is every other.
        if (!in(nearest_, cyRow)) return false;
        const double half = rx_ * std::sqrt(rest);
        int lo = static_cast<int>(std::floor(cx_ - half - 0.5)) + 1;
        int hi = static_cast<int>(std::ceil(cx_ + half - 0.5));
        lo = std::min(lo, nearest_);
        hi = std::max(hi, nearest_ + 1);
        while (!in(lo, cyRow)) ++lo;
        while (in(lo - 1, cyRow)) --lo;
        while (!in(hi - 1, cyRow)) --hi;
        while (in(hi, cyRow)) ++hi;
        out = {lo, hi};
        return true;
    }

private:
    [[nodiscard]] bool in(int x, double cyRow) const { return Rasterizer::inside(e_, x + 0.5, cyRow); }

    Ellipse e_;
    double cx_, cy_, rx_, ry_;
    int nearest_;
    int firstRow_ = 0, endRow_ = 0;
};

struct Edge {
    int x;
    int delta;
};

} // namespace

std::optional<RegionSpans> Rasterizer::rasterize(const Path& path) {
    const auto ellipses = path.ellipses();
    if (ellipses.empty()) return RegionSpans{};

    std::vector<EllipseScanner> scanners;
    scanners.reserve(ellipses.size());
    std::size_t figureRows = 0;
    int top = 0, bottom = 0;
    for (const Ellipse& e : ellipses) {
        const EllipseScanner& s = scanners.emplace_back(e);
        figureRows += static_cast<std::size_t>(s.endRow() - s.firstRow());
        if (figureRows > kMaxFigureRows) return std::nullopt;
        top = scanners.size() == 1 ? s.firstRow() : std::min(top, s.firstRow());
        bottom = scanners.size() == 1 ? s.endRow() : std::max(bottom, s.endRow());
    }

    std::vector<std::uint32_t> rowStarts;
    rowStarts.reserve(static_cast<std::size_t>(bottom - top) + 1);
    rowStarts.push_back(0);
    std::vector<Span> spans;
    spans.reserve(figureRows);

    if (scanners.size() == 1) {
        const EllipseScanner& s = scanners.front();
        Span span;
        for (int y = top; y < bottom; ++y) {
            if (s.row(y, span)) spans.push_back(span);
            rowStarts.push_back(static_cast<std::uint32_t>(spans.size()));
        }
        return RegionSpans(top, std::move(rowStarts), std::move(spans));
    }

    const bool evenOdd = path.fillRule() == FillRule::EvenOdd;
    std::vector<Edge> edges;
    edges.reserve(2 * scanners.size());
    for (int y = top; y < bottom; ++y) {
        edges.clear();
        Span span;
        for (const EllipseScanner& s : scanners) {
            if (y < s.firstRow() || y >= s.endRow() || !s.row(y, span)) continue;
            edges.push_back({span.x0, +1});
            edges.push_back({span.x1, -1});
        }
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.x < b.x; });
        int winding = 0;
        bool wasInside = false;
        int start = 0;
        for (std::size_t i = 0; i < edges.size();) {
            const int x = edges[i].x;
            for (; i < edges.size() && edges[i].x == x; ++i) winding += edges[i].delta;
            const bool isInside = evenOdd ? (winding & 1) != 0 : winding != 0;
            if (isInside && !wasInside) start = x;
            if (!isInside && wasInside) spans.push_back({start, x});
            wasInside = isInside;
        }
        rowStarts.push_back(static_cast<std::uint32_t>(spans.size()));
    }
    return RegionSpans(top, std::move(rowStarts), std::move(spans));
}

} // namespace graphics
