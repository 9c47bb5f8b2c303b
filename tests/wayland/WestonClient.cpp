/*
 * Finds the client area in a picture by its size and copies its pixels out row by row.
 */
#include "WestonClient.h"

#include "support/WindowUnderTest.h"

#include <algorithm>

namespace waylandtest {

std::optional<ClientShown> clientShown(const std::vector<std::uint32_t>& picture, int width, int height, graphics::SizeI size) {
    const auto at = testsupport::locateClient(picture, width, height, size);
    if (!at) return std::nullopt;
    return ClientShown{*at, pixelsOf(picture, width, *at)};
}

graphics::Surface pixelsOf(const std::vector<std::uint32_t>& picture, int width, graphics::RectI r) {
    graphics::Surface s(r.width, r.height);
    for (int y = 0; y < r.height; ++y) {
        // `r` must lie inside the picture: at width 800 and r at (10, 20), the first row starts at
        // 16010.
        const auto from = picture.begin() + static_cast<std::ptrdiff_t>(r.y + y) * width + r.x;
        std::copy(from, from + r.width, s.row(y));
    }
    return s;
}

} // namespace waylandtest
