#pragma once

#include <algorithm>

namespace graphics {

struct PointI {
    int x = 0, y = 0;
    friend constexpr bool operator==(PointI, PointI) = default;
};

struct SizeI {
    int width = 0, height = 0;
    [[nodiscard]] constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
    friend constexpr bool operator==(SizeI, SizeI) = default;
};

// Covers [x, x + width) x [y, y + height); empty if width <= 0 or height <= 0.
// Callers keep coordinates within a window's range, far from int overflow.
struct RectI {
    int x = 0, y = 0, width = 0, height = 0;

    [[nodiscard]] constexpr int right() const { return x + width; }   // first column outside
    [[nodiscard]] constexpr int bottom() const { return y + height; } // first row outside
    [[nodiscard]] constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
    [[nodiscard]] constexpr SizeI size() const { return {width, height}; }
    [[nodiscard]] constexpr bool contains(PointI p) const {
        return p.x >= x && p.x < right() && p.y >= y && p.y < bottom();
    }
    [[nodiscard]] constexpr RectI intersected(const RectI& o) const {
        const int l = std::max(x, o.x), t = std::max(y, o.y);
        const int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        if (r <= l || b <= t) return {};
        return {l, t, r - l, b - t};
    }
    [[nodiscard]] constexpr bool intersects(const RectI& o) const { return !intersected(o).isEmpty(); }
    // The smallest rectangle covering both; an empty operand adds nothing.
    [[nodiscard]] constexpr RectI united(const RectI& o) const {
        if (o.isEmpty()) return *this;
        if (isEmpty()) return o;
        const int l = std::min(x, o.x), t = std::min(y, o.y);
        const int r = std::max(right(), o.right()), b = std::max(bottom(), o.bottom());
        return {l, t, r - l, b - t};
    }
    [[nodiscard]] constexpr RectI translated(int dx, int dy) const { return {x + dx, y + dy, width, height}; }
    friend constexpr bool operator==(const RectI&, const RectI&) = default;
};

// How many device pixels a logical pixel spans, in 120ths (the unit Wayland's fractional
// scale speaks): 120 is 1x, 240 is 2x, 150 is 1.25x. Logical sizes map to device sizes by
// rounding (halves away from zero); a logical rectangle maps to the device pixels it touches.
struct DeviceScale {
    int per120 = 120;

    [[nodiscard]] static constexpr DeviceScale integer(int factor) { return {factor * 120}; }
    [[nodiscard]] constexpr bool isInteger() const { return per120 % 120 == 0; }
    [[nodiscard]] constexpr double factor() const { return per120 / 120.0; }
    [[nodiscard]] constexpr int toDevice(int logical) const {
        const long long n = static_cast<long long>(logical) * per120;
        return static_cast<int>(n >= 0 ? (n + 60) / 120 : -((-n + 60) / 120));
    }
    [[nodiscard]] constexpr SizeI toDevice(SizeI logical) const {
        return {toDevice(logical.width), toDevice(logical.height)};
    }
    [[nodiscard]] constexpr RectI toDevice(const RectI& logical) const {
        if (logical.isEmpty()) return {};
        const int l = floorDiv(static_cast<long long>(logical.x) * per120, 120);
        const int t = floorDiv(static_cast<long long>(logical.y) * per120, 120);
        const int r = -floorDiv(-static_cast<long long>(logical.right()) * per120, 120);
        const int b = -floorDiv(-static_cast<long long>(logical.bottom()) * per120, 120);
        return {l, t, r - l, b - t};
    }
    // The logical rectangle that covers every logical pixel a device rectangle touches.
    [[nodiscard]] constexpr RectI toLogical(const RectI& device) const {
        if (device.isEmpty()) return {};
        const int l = floorDiv(static_cast<long long>(device.x) * 120, per120);
        const int t = floorDiv(static_cast<long long>(device.y) * 120, per120);
        const int r = -floorDiv(-static_cast<long long>(device.right()) * 120, per120);
        const int b = -floorDiv(-static_cast<long long>(device.bottom()) * 120, per120);
        return {l, t, r - l, b - t};
    }
    friend constexpr bool operator==(DeviceScale, DeviceScale) = default;

private:
    [[nodiscard]] static constexpr int floorDiv(long long n, long long d) {
        return static_cast<int>(n >= 0 ? n / d : -((-n + d - 1) / d));
    }
};

} // namespace graphics
