#pragma once

#include "graphics/Geometry.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>

namespace backends::wayland {

// What one output says of its scale, as its record keeps it: its registry name, the scale
// told since its last done event (held to 1..8), and the one applied at it (0 before the first).
struct OutputScale {
    std::uint32_t name = 0;
    int pending = 1;
    int applied = 0;
};

// The device scale a surface should be drawn at, from what the compositor says: the outputs
// the surface is on (wl_surface enter/leave) and, where the compositor offers it, its
// preferred fractional scale (wp_fractional_scale_v1), which then decides alone. The outputs'
// scales are not kept here: each output owns its applied scale, and scale() reads them. On
// several outputs the largest of their scales, so that the window is sharp on the densest.
// Before the surface is on any output it takes the scale it was told to assume (a dialog's:
// its parent's), else the outputs' applied scale if they all share one (the first frame is then
// drawn at it), else 1. Outputs are named by the registry's numbers. Pure bookkeeping: no
// Wayland objects.
class ScaleTracker {
public:
    void enter(std::uint32_t output) { entered_.insert(output); }
    void leave(std::uint32_t output) { entered_.erase(output); }
    // In 120ths, bounded by the caller; 0 or less: none (the protocol is not in use).
    void preferred(int per120) {
        if (per120 > 0) preferred_ = per120;
        else preferred_.reset();
    }
    void assume(graphics::DeviceScale scale) { assumed_ = scale; }

    // `outputs`: every output's record, each with the `name` and `applied` of an OutputScale.
    template <class Outputs>
    [[nodiscard]] graphics::DeviceScale scale(const Outputs& outputs) const {
        if (preferred_) return {*preferred_};
        int largest = 0;
        for (const auto& o : outputs)
            if (entered_.contains(o.name)) largest = std::max(largest, o.applied);
        if (largest == 0 && assumed_) return *assumed_;
        if (largest == 0) {
            int shared = 0;
            for (const auto& o : outputs) {
                if (o.applied == 0) continue;
                shared = shared == 0 || shared == o.applied ? o.applied : -1;
            }
            largest = std::max(shared, 1);
        }
        return graphics::DeviceScale::integer(largest);
    }

private:
    std::set<std::uint32_t> entered_;
    std::optional<int> preferred_;
    std::optional<graphics::DeviceScale> assumed_;
};

} // namespace backends::wayland
