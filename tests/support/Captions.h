#pragma once

#include "graphics/Color.h"
#include "graphics/Surface.h"
#include "support/Printers.h"

#include <optional>
#include <string>
#include <string_view>

// The label's caption as a frame shows it.
namespace testsupport {

// Whether the strip of `frame` (a client area drawn at `per120` 120ths) shows `caption` as the
// label's font draws it there: dark where its glyphs cover a device pixel mostly, light where
// they cover none (whatever lies beneath: the form's face, white, a circle reaching into the
// strip); the anti-aliased edges in between are free. With `background`, every pixel they
// cover none of is exactly that colour. Nullopt when it does; else the first device pixel
// that differs, in words.
[[nodiscard]] std::optional<std::string> captionMismatch(const graphics::Surface& frame, std::u16string_view caption,
                                                         int per120, std::optional<graphics::ARGB> background = std::nullopt);
// The strip's pixels alone, to tell one frame's caption from the next.
[[nodiscard]] graphics::Surface stripOf(const graphics::Surface& frame, int per120);

} // namespace testsupport
