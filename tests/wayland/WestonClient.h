#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <cstdint>
#include <optional>
#include <vector>

// The program's client area in a picture of one of weston's outputs (Weston.h's wholeCapture).
namespace waylandtest {

// Where such a picture shows a client area of `size` device pixels (testsupport::locateClient,
// which needs nothing of the circles), and its pixels; nullopt while it shows none of that size.
struct ClientShown {
    graphics::RectI at;
    graphics::Surface pixels;
};
[[nodiscard]] std::optional<ClientShown> clientShown(const std::vector<std::uint32_t>& picture, int width, int height,
                                                     graphics::SizeI size);
// The pixels of `r` of such a picture, which holds it.
[[nodiscard]] graphics::Surface pixelsOf(const std::vector<std::uint32_t>& picture, int width, graphics::RectI r);

} // namespace waylandtest
