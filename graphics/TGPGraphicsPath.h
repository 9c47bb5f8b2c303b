#pragma once

#include "graphics/Status.h"

#include <memory>

namespace graphics { class Path; }

enum TFillMode { FillModeAlternate, FillModeWinding };

// A path of closed figures in single-precision coordinates, with its fill rule
// (FillModeAlternate: even-odd; FillModeWinding: non-zero). Owns its figures. Made while
// the library is not started it stays empty and every call reports NotInitialized.
// Coordinates beyond +-2^20 (far past any surface) count as huge.
class TGPGraphicsPath {
public:
    explicit TGPGraphicsPath(TFillMode fillMode = FillModeAlternate);
    ~TGPGraphicsPath();
    TGPGraphicsPath(const TGPGraphicsPath&) = delete;
    TGPGraphicsPath& operator=(const TGPGraphicsPath&) = delete;

    // One closed elliptical figure inscribed in the rectangle. A zero or negative size
    // adds nothing and is Ok (degenerate input, empty result); non-finite or huge values
    // are InvalidParameter and leave the path as it was.
    graphics::Status AddEllipse(float x, float y, float width, float height);
    [[nodiscard]] TFillMode GetFillMode() const;
    [[nodiscard]] graphics::Status GetLastStatus() const { return FStatus; }

    // For the library's own use (regions are built from it).
    [[nodiscard]] const graphics::Path* path() const { return FPath.get(); }

private:
    std::unique_ptr<graphics::Path> FPath;  // null when made while the library was not started
    TFillMode FFillMode;
    mutable graphics::Status FStatus = graphics::Status::Ok;
};
