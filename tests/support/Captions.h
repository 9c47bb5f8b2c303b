#pragma once

#include "graphics/Color.h"
#include "graphics/Surface.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

// The label's caption as a frame shows it, and how tests print what they compare.
namespace testsupport {

// Whether the strip of `frame` (a client area drawn at `per120` 120ths) shows `caption` as the
// label's font draws it there: dark where its glyphs cover a device pixel mostly, light where
// they cover none (whatever lies beneath: the form's face, white, a circle reaching into the
// strip); the anti-aliased edges in between are free. Nullopt when it does; else the first
// device pixel that differs, in words.
[[nodiscard]] std::optional<std::string> captionMismatch(const graphics::Surface& frame, std::u16string_view caption,
                                                         int per120);
// The strip's pixels alone, to tell one frame's caption from the next.
[[nodiscard]] graphics::Surface stripOf(const graphics::Surface& frame, int per120);

// Compared values print as a person reads them.
struct Caption {
    std::u16string text;
    friend bool operator==(const Caption&, const Caption&) = default;
};
void PrintTo(const Caption& c, std::ostream* os);
struct Colour {
    graphics::ARGB argb;
    friend bool operator==(Colour, Colour) = default;
};
void PrintTo(Colour c, std::ostream* os);
// Which circles hold a point (first: circle 1), printed as the caption it gives.
struct Report {
    std::pair<bool, bool> in;
    friend bool operator==(const Report&, const Report&) = default;
};
void PrintTo(const Report& r, std::ostream* os);

[[nodiscard]] std::string utf8(std::u16string_view text);
[[nodiscard]] std::string hex(graphics::ARGB colour);

} // namespace testsupport
