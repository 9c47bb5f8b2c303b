/*
 * Pixel helpers with which tests read a rendered surface back: they copy a rectangle, compare two
 * surfaces, or count pixels and rows by colour. They share no state and read pixels without
 * clipping, so the caller keeps the rectangle inside the surface.
 */
#include "support/Pixels.h"

#include <algorithm>

namespace testsupport {

graphics::Surface copyOf(const graphics::Surface& s, graphics::RectI r) {
    graphics::Surface out(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) out.setPixel(x, y, s.pixel(r.x + x, r.y + y));
    return out;
}

bool samePixels(const graphics::Surface& a, const graphics::Surface& b) {
    // The sizes are compared first, since std::equal takes the second range to be as long as the
    // first.
    return a.size() == b.size() && std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin());
}

int countIn(const graphics::Surface& s, graphics::RectI r, graphics::ARGB color) {
    int n = 0;
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x) n += s.pixel(x, y) == color ? 1 : 0;
    return n;
}

int inkIn(const graphics::Surface& s, graphics::RectI r, std::initializer_list<graphics::ARGB> backgrounds) {
    int n = 0;
    // With an empty background list every pixel counts as ink.
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x)
            n += std::find(backgrounds.begin(), backgrounds.end(), s.pixel(x, y)) == backgrounds.end() ? 1 : 0;
    return n;
}

int darkRows(const graphics::Surface& s, graphics::RectI r, unsigned level) {
    int n = 0;
    for (int y = r.y; y < r.bottom(); ++y) {
        bool dark = false;
        for (int x = r.x; x < r.right() && !dark; ++x) {
            const graphics::ARGB p = s.pixel(x, y);
            // All three channels must be at or below the level, and alpha is ignored: at 0x80,
            // 0xFF808080 is dark but 0xFF0000FF is not.
            dark = ((p >> 16) & 0xFFu) <= level && ((p >> 8) & 0xFFu) <= level && (p & 0xFFu) <= level;
        }
        n += dark ? 1 : 0;
    }
    return n;
}

} // namespace testsupport
