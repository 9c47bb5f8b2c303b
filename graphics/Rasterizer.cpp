#include "graphics/Rasterizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace graphics {
namespace {

// Far above the error of evaluating the equation in double (some 1e-16 relative), far
// below any real distance between a pixel centre and the rim.
constexpr double kSlack = 0x1p-36;

// floor() for values well inside the int range (coordinates here stay within +-2^23: the
// path's limit at a device scale of up to 8),
// without the general function's care for huge values.
inline int floorToInt(double v) {
    const int i = static_cast<int>(v);
    return i - (v < i ? 1 : 0);
}

// One ellipse prepared for row-by-row scanning.
class EllipseScanner {
public:
    explicit EllipseScanner(const Ellipse& e)
        : e_(e), cx_(e.centreX()), cy_(e.centreY()), rx_(e.radiusX()), ry_(e.radiusY()),
          slackTerm_(std::abs(cx_) + rx_ + 1.0), nearest_(static_cast<int>(std::floor(cx_))) {
        // With cx on a pixel edge or centre, pixels mirrored about it have X - cx of exactly
        // opposite sign, so each row's run is symmetric: [lo, 2 cx - lo).
        if (2.0 * cx_ == std::floor(2.0 * cx_)) mirrorX_ = static_cast<int>(2.0 * cx_);
        // One row of slack each way; rows whose centres miss come out empty.
        firstRow_ = static_cast<int>(std::floor(cy_ - ry_ - 0.5));
        endRow_ = static_cast<int>(std::ceil(cy_ + ry_ - 0.5)) + 1;
    }

    [[nodiscard]] int firstRow() const { return firstRow_; }
    [[nodiscard]] int endRow() const { return endRow_; }

    // The pixels of row y whose centres are inside; false if there are none.
    bool row(int y, Span& out) const { return rowFromRoot(y, root(y), out); }

    // sqrt(1 - dy^2) for row y, the half-width of the row over rx; 0 when the row's
    // centre line misses the ellipse. Kept apart so that a loop of it vectorises.
    [[nodiscard]] double root(int y) const {
        const double dy = (y + 0.5 - cy_) / ry_;
        return std::sqrt(std::max(1.0 - dy * dy, 0.0));
    }

    bool rowFromRoot(int y, double root, Span& out) const {
        // A positive rest has a positive root, so 0 means rest <= 0: no centre is inside.
        if (root == 0.0) return false;
        const double cyRow = y + 0.5;
        const double half = rx_ * root;
        const double left = cx_ - half, right = cx_ + half;
        int lo = floorToInt(left - 0.5) + 1;  // first centre right of `left`
        // Rounding moves the equation's verdict by far less than `slack` (in pixels; it grows
        // near the poles, where the extent is steep in rest). When every end centre is
        // farther than that from the rim, the ends are certain without evaluating it.
        // Each margin m is tested as m * root > kSlack * (rx + (|cx| + rx + 1) * root), that
        // is m > kSlack * (rx / root + |cx| + rx + 1), without a division.
        const double slack = kSlack * (rx_ + slackTerm_ * root);
        double margin = std::min((lo + 0.5) - left, left - (lo - 0.5));
        int hi;
        if (mirrorX_ != kNoMirror) {
            hi = mirrorX_ - lo;  // the row is symmetric about cx, and so are both margins
        } else {
            hi = -floorToInt(0.5 - right);  // first centre at or past `right`
            margin = std::min(margin, std::min(right - (hi - 0.5), (hi + 0.5) - right));
        }
        if (lo < hi && margin * root > slack) {
            out = {lo, hi};
            return true;
        }
        // Close to a tie: let the equation decide. The row's inside set is one run around
        // the centre column, since the equation grows monotonically with the distance from
        // the centre, rounding too; if the pixel nearest the centre is out, so is every other.
        if (!in(nearest_, cyRow)) return false;
        lo = std::min(lo, nearest_);
        hi = std::max(hi, nearest_ + 1);
        while (!in(lo, cyRow)) ++lo;
        while (in(lo - 1, cyRow)) --lo;
        while (!in(hi - 1, cyRow)) --hi;
        while (in(hi, cyRow)) ++hi;
        out = {lo, hi};
        return true;
    }

    // Whether rows mirror about the centre line: when it lies on a pixel edge or centre,
    // mirrored rows have dy of exactly opposite sign, so the same span, and the scan can do
    // the upper half and copy it. mirrorOf(y) is the row whose centre mirrors row y's.
    [[nodiscard]] bool mirrors() const { return 2.0 * cy_ == std::floor(2.0 * cy_); }
    [[nodiscard]] int mirrorOf(int y) const { return static_cast<int>(2.0 * cy_) - 1 - y; }
    // The first row below the centre line, whose mirror is above it.
    [[nodiscard]] int firstMirroredRow() const { return static_cast<int>(std::floor(cy_ - 0.5)) + 1; }

private:
    [[nodiscard]] bool in(int x, double cyRow) const { return Rasterizer::inside(e_, x + 0.5, cyRow); }

    Ellipse e_;
    double cx_, cy_, rx_, ry_;
    double slackTerm_;
    int nearest_;
    static constexpr int kNoMirror = INT_MIN;
    int mirrorX_ = kNoMirror;
    int firstRow_ = 0, endRow_ = 0;
};

struct Edge {
    int x;
    int delta;
};

// One ellipse: at most one span a row.
RegionSpans scanOne(const EllipseScanner& s) {
    const int top = s.firstRow(), bottom = s.endRow();
    const auto rows = static_cast<std::size_t>(bottom - top);
    std::vector<std::uint32_t> rowStarts;
    rowStarts.reserve(rows + 1);
    rowStarts.push_back(0);
    std::vector<Span> spans;
    spans.reserve(rows);

    const int scanEnd = s.mirrors() ? std::clamp(s.firstMirroredRow(), top, bottom) : bottom;
    // The roots a chunk of rows at a time, in a loop that vectorises.
    constexpr int kChunk = 64;
    double roots[kChunk];
    for (int chunk = top; chunk < scanEnd; chunk += kChunk) {
        const int n = std::min(kChunk, scanEnd - chunk);
        for (int i = 0; i < n; ++i) roots[i] = s.root(chunk + i);
        for (int i = 0; i < n; ++i) {
            Span span;
            if (s.rowFromRoot(chunk + i, roots[i], span)) spans.push_back(span);
            rowStarts.push_back(static_cast<std::uint32_t>(spans.size()));
        }
    }
    for (int y = scanEnd; y < bottom; ++y) {
        // Below the centre line, rows copy their mirror above it.
        const int mirror = s.mirrorOf(y);
        Span span;
        if (mirror >= top && mirror < scanEnd) {
            const auto r = static_cast<std::size_t>(mirror - top);
            if (rowStarts[r + 1] != rowStarts[r]) spans.push_back(spans[rowStarts[r]]);
        } else if (s.row(y, span)) {
            spans.push_back(span);
        }
        rowStarts.push_back(static_cast<std::uint32_t>(spans.size()));
    }
    return RegionSpans(top, std::move(rowStarts), std::move(spans));
}

// The spans of row y of the figures in `active` under the fill rule, appended to `spans`;
// `edges` is scratch space.
void fillRow(const std::vector<const EllipseScanner*>& active, int y, bool evenOdd, std::vector<Edge>& edges,
             std::vector<Span>& spans) {
    edges.clear();
    Span span;
    for (const EllipseScanner* s : active) {
        if (!s->row(y, span)) continue;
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
}

// Several figures, rows [top, bottom) covering them all, `figureRows` the rows they cover
// together.
RegionSpans scanMany(const std::vector<EllipseScanner>& scanners, int top, int bottom, std::size_t figureRows,
                     bool evenOdd) {
    std::vector<std::uint32_t> rowStarts;
    rowStarts.reserve(static_cast<std::size_t>(bottom - top) + 1);
    rowStarts.push_back(0);
    std::vector<Span> spans;
    spans.reserve(figureRows);

    // The figures by first row, and those whose rows the scan is in: each row asks only the
    // figures that cover it, and rows that none covers are passed over at once.
    std::vector<const EllipseScanner*> byTop;
    byTop.reserve(scanners.size());
    for (const EllipseScanner& s : scanners) byTop.push_back(&s);
    std::sort(byTop.begin(), byTop.end(),
              [](const EllipseScanner* a, const EllipseScanner* b) { return a->firstRow() < b->firstRow(); });
    std::vector<const EllipseScanner*> active;
    std::size_t nextFigure = 0;

    std::vector<Edge> edges;
    edges.reserve(2 * scanners.size());
    for (int y = top; y < bottom;) {
        std::erase_if(active, [y](const EllipseScanner* s) { return s->endRow() <= y; });
        while (nextFigure < byTop.size() && byTop[nextFigure]->firstRow() <= y) active.push_back(byTop[nextFigure++]);
        if (active.empty()) {
            const int resume = nextFigure < byTop.size() ? byTop[nextFigure]->firstRow() : bottom;
            rowStarts.insert(rowStarts.end(), static_cast<std::size_t>(resume - y),
                             static_cast<std::uint32_t>(spans.size()));
            y = resume;
            continue;
        }
        fillRow(active, y, evenOdd, edges, spans);
        rowStarts.push_back(static_cast<std::uint32_t>(spans.size()));
        ++y;
    }
    return RegionSpans(top, std::move(rowStarts), std::move(spans));
}

} // namespace

std::optional<RegionSpans> Rasterizer::rasterize(const Path& path, DeviceScale scale) {
    const auto ellipses = path.ellipses();
    if (ellipses.empty()) return RegionSpans{};

    if (ellipses.size() == 1) {
        const EllipseScanner s(ellipses.front().scaled(scale.per120));
        if (static_cast<std::size_t>(s.endRow() - s.firstRow()) > kMaxFigureRows) return std::nullopt;
        return scanOne(s);
    }

    std::vector<EllipseScanner> scanners;
    scanners.reserve(ellipses.size());
    std::size_t figureRows = 0;
    int top = 0, bottom = 0;
    for (const Ellipse& e : ellipses) {
        const EllipseScanner& s = scanners.emplace_back(e.scaled(scale.per120));
        figureRows += static_cast<std::size_t>(s.endRow() - s.firstRow());
        if (figureRows > kMaxFigureRows) return std::nullopt;
        top = scanners.size() == 1 ? s.firstRow() : std::min(top, s.firstRow());
        bottom = scanners.size() == 1 ? s.endRow() : std::max(bottom, s.endRow());
    }
    return scanMany(scanners, top, bottom, figureRows, path.fillRule() == FillRule::EvenOdd);
}

} // namespace graphics
