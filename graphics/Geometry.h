#pragma once

#include <algorithm>
#include <climits>
#include <optional>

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

// The largest side of a frame, in device pixels: a frame of that square is 1 GiB, the most a
// window may ask for.
inline constexpr int kMaxDeviceSide = 16384;

// How many device pixels a logical pixel spans, in 120ths (the unit Wayland's fractional
// scale speaks): 120 is 1x, 240 is 2x, 150 is 1.25x. Logical sizes map to device sizes by
// rounding (halves away from zero); a logical rectangle maps to the device pixels it touches.
// Every product is taken in 64 bits and saturates at int's range, so that no scale or size
// overflows; the scales a peer names enter through integer() and bounded(), which hold them to
// [kMinPer120, kMaxPer120].
struct DeviceScale {
    // 1/2: every logical pixel keeps a device pixel (a side of 1 rounds to 1), and a frame
    // reaches 32,768 logical pixels a side.
    static constexpr int kMinPer120 = 60;
    static constexpr int kMaxPer120 = 960;   // 8, as the densest screens need and no more
    int per120 = 120;

    // A whole factor, held to 1..8.
    [[nodiscard]] static constexpr DeviceScale integer(long long factor) {
        return {static_cast<int>(std::clamp<long long>(factor, 1, kMaxPer120 / 120) * 120)};
    }
    // A scale in 120ths, held to [kMinPer120, kMaxPer120].
    [[nodiscard]] static constexpr DeviceScale bounded(long long per120) {
        return {static_cast<int>(std::clamp<long long>(per120, kMinPer120, kMaxPer120))};
    }
    [[nodiscard]] constexpr bool isInteger() const { return per120 % 120 == 0; }
    [[nodiscard]] constexpr double factor() const { return per120 / 120.0; }
    [[nodiscard]] constexpr int toDevice(int logical) const {
        const long long n = static_cast<long long>(logical) * per120;
        return saturated(n >= 0 ? (n + 60) / 120 : -((-n + 60) / 120));
    }
    [[nodiscard]] constexpr SizeI toDevice(SizeI logical) const {
        return {toDevice(logical.width), toDevice(logical.height)};
    }
    [[nodiscard]] constexpr RectI toDevice(const RectI& logical) const {
        if (logical.isEmpty()) return {};
        const long long l = floorDiv(static_cast<long long>(logical.x) * per120, 120);
        const long long t = floorDiv(static_cast<long long>(logical.y) * per120, 120);
        const long long r = -floorDiv(-static_cast<long long>(logical.right()) * per120, 120);
        const long long b = -floorDiv(-static_cast<long long>(logical.bottom()) * per120, 120);
        return fromEdges(l, t, r, b);
    }
    // The logical rectangle that covers every logical pixel a device rectangle touches.
    [[nodiscard]] constexpr RectI toLogical(const RectI& device) const {
        if (device.isEmpty() || per120 <= 0) return {};
        const long long l = floorDiv(static_cast<long long>(device.x) * 120, per120);
        const long long t = floorDiv(static_cast<long long>(device.y) * 120, per120);
        const long long r = -floorDiv(-static_cast<long long>(device.right()) * 120, per120);
        const long long b = -floorDiv(-static_cast<long long>(device.bottom()) * 120, per120);
        return fromEdges(l, t, r, b);
    }
    friend constexpr bool operator==(DeviceScale, DeviceScale) = default;

private:
    [[nodiscard]] static constexpr long long floorDiv(long long n, long long d) {
        return n >= 0 ? n / d : -((-n + d - 1) / d);
    }
    // Edges beyond int's range are held to it, so that right() and bottom() never overflow.
    [[nodiscard]] static constexpr RectI fromEdges(long long l, long long t, long long r, long long b) {
        const int x = saturated(l), y = saturated(t);
        return {x, y, saturated(saturated(r) - static_cast<long long>(x)), saturated(saturated(b) - static_cast<long long>(y))};
    }
    [[nodiscard]] static constexpr int saturated(long long n) {
        return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
    }
};

// The one rule on a frame's size, for every window system, the form and the snapshot: a frame
// of `logical` size at `scale` fits when each of its device sides is at most kMaxDeviceSide.
[[nodiscard]] constexpr bool fitsInFrame(SizeI logical, DeviceScale scale) {
    const SizeI device = scale.toDevice(logical);
    return device.width <= kMaxDeviceSide && device.height <= kMaxDeviceSide;
}

// The largest logical side that fits at `scale` (its device side, rounded, at most
// kMaxDeviceSide); INT_MAX at a scale of none.
[[nodiscard]] constexpr int largestFittingSide(DeviceScale scale) {
    if (scale.per120 <= 0) return INT_MAX;
    return static_cast<int>((static_cast<long long>(kMaxDeviceSide + 1) * 120 - 61) / scale.per120);
}

// The scale a frame of `logical` size is drawn at when it should be at `wanted`: `wanted`
// where it fits, else the largest scale below it at which it does, whole ones only unless
// `fractional`, never below `floor` (nor below `wanted` where that is lower still). None when no
// scale from there up fits.
[[nodiscard]] constexpr std::optional<DeviceScale> fittingScale(DeviceScale wanted, SizeI logical, bool fractional,
                                                                DeviceScale floor = DeviceScale{}) {
    if (fitsInFrame(logical, wanted)) return wanted;
    const long long side = std::max({logical.width, logical.height, 1});
    // The largest per120 with side * per120 rounding to at most kMaxDeviceSide.
    long long per120 = (static_cast<long long>(kMaxDeviceSide + 1) * 120 - 61) / side;
    if (!fractional) per120 -= per120 % 120;
    if (per120 < std::min(wanted.per120, floor.per120) || per120 <= 0) return std::nullopt;
    return DeviceScale{static_cast<int>(per120)};
}

} // namespace graphics
