#pragma once

#include "toolkit/TextEngine.h"

// What the text engine knows of a face beyond the FontFace interface, for tests and
// diagnostics inside the toolkit. Not for drawing code.
namespace toolkit::detail {

// The size FreeType rasterises the face at, in pixels per em; 0 for the empty face
// given when no font could be loaded.
[[nodiscard]] int pixelsPerEm(const FontFace& face);

} // namespace toolkit::detail
