/*
 * Checks a caption by drawing it a second time and comparing pixels. The caption goes in black
 * onto a white surface as large as the frame's top strip, with font height and position scaled to
 * device pixels, so both share coordinates. The scan runs row by row and stops at the first
 * disagreement.
 */
#include "support/Captions.h"

#include "support/Scene.h"

#include "graphics/Geometry.h"
#include "toolkit/TextEngine.h"

#include <algorithm>

namespace testsupport {

namespace {

// The brightest channel decides and alpha is ignored: 0xFF500000 is dark, 0xFF510000 is not.
bool isDark(graphics::ARGB p) { return std::max({(p >> 16) & 0xFFu, (p >> 8) & 0xFFu, p & 0xFFu}) <= 0x50u; }

} // namespace

graphics::Surface stripOf(const graphics::Surface& frame, int per120) {
    const graphics::DeviceScale scale{per120};
    // A frame shorter than the scaled strip limits the height, which keeps the row copies inside
    // the frame.
    const int height = std::min(scale.toDevice(kStripHeight), frame.height());
    graphics::Surface strip(frame.width(), height);
    for (int y = 0; y < height; ++y) std::copy(frame.row(y), frame.row(y) + frame.width(), strip.row(y));
    return strip;
}

std::optional<std::string> captionMismatch(const graphics::Surface& frame, std::u16string_view caption, int per120,
                                           std::optional<graphics::ARGB> background) {
    const graphics::DeviceScale scale{per120};
    graphics::Surface ink(frame.width(), std::min(scale.toDevice(kStripHeight), frame.height()), kWhite);
    const auto& face = toolkit::TextEngine::instance().face(
        {kLabelFontFamily, scale.toDevice(kLabelFontHeight), toolkit::FontCharset::Ansi});
    face.draw(ink, ink.bounds(), {scale.toDevice(kLabelAt.x), scale.toDevice(kLabelAt.y)}, caption, 0xFF000000);
    for (int y = 0; y < ink.height(); ++y) {
        for (int x = 0; x < ink.width(); ++x) {
            const unsigned level = (ink.pixel(x, y) >> 8) & 0xFFu;   // 255 - coverage, on white
            const graphics::ARGB seen = frame.pixel(x, y);
            // Level 0x40 means coverage of 191 out of 255, about three quarters; levels 0x41 to
            // 0xFE are neither solid nor clear, so edge pixels pass unchecked.
            const bool solid = level <= 0x40, clear = level == 0xFF;
            if ((solid && !isDark(seen)) || (clear && isDark(seen))) {
                return "at (" + std::to_string(x) + "," + std::to_string(y) + ") device pixel " + hex(seen) + " is " +
                       (solid ? "light where the caption \"" : "dark where the caption \"") + utf8(caption) +
                       (solid ? "\" has ink" : "\" has none");
            }
            // Only light pixels get here; the match is exact, alpha included.
            if (clear && background && seen != *background) {
                return "at (" + std::to_string(x) + "," + std::to_string(y) + ") device pixel " + hex(seen) +
                       ", where the caption \"" + utf8(caption) + "\" has no ink, is not " + hex(*background);
            }
        }
    }
    return std::nullopt;
}

} // namespace testsupport
