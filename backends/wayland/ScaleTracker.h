#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace backends::wayland {

// The device scale a surface should be drawn at, from what the compositor says: each
// output's integer scale (wl_output.scale), the outputs the surface is on (wl_surface
// enter/leave), and, where the compositor offers it, the surface's preferred fractional scale
// (wp_fractional_scale_v1), which then decides alone. On several outputs the largest of their
// scales, so that the window is sharp on the densest. Before the surface is on any output it
// takes the scale it was told to assume (a dialog's: its parent's), else the outputs' scale if
// they all share one (the first frame is then drawn at it), else 1.
// Outputs are named by the registry's numbers. Pure bookkeeping: no Wayland objects.
class ScaleTracker {
public:
    void outputScale(std::uint32_t output, int scale) { outputs_[output] = std::max(scale, 1); }
    void outputGone(std::uint32_t output) {
        outputs_.erase(output);
        entered_.erase(output);
    }
    void enter(std::uint32_t output) { entered_.insert(output); }
    void leave(std::uint32_t output) { entered_.erase(output); }
    // In 120ths; 0 or less: none (the protocol is not in use).
    void preferred(int per120) {
        if (per120 > 0) preferred_ = per120;
        else preferred_.reset();
    }

    void assume(graphics::DeviceScale scale) { assumed_ = scale; }

    [[nodiscard]] graphics::DeviceScale scale() const {
        if (preferred_) return {*preferred_};
        int largest = 0;
        for (std::uint32_t o : entered_)
            if (auto it = outputs_.find(o); it != outputs_.end()) largest = std::max(largest, it->second);
        if (largest == 0 && assumed_) return *assumed_;
        if (largest == 0 && !outputs_.empty()) {
            const int first = outputs_.begin()->second;
            const bool shared = std::all_of(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o.second == first; });
            largest = shared ? first : 1;
        }
        return graphics::DeviceScale::integer(std::max(largest, 1));
    }

private:
    std::map<std::uint32_t, int> outputs_;
    std::set<std::uint32_t> entered_;
    std::optional<int> preferred_;
    std::optional<graphics::DeviceScale> assumed_;
};

} // namespace backends::wayland
