#pragma once

#include "graphics/Surface.h"

#include <string_view>
#include <vector>

// What the executable carries besides code: the application manifest and the main icon.
// Both are compiled in at build time; nothing is read from a file at run time.
namespace resources {

// The manifest's XML text, as it was written; lives as long as the program.
[[nodiscard]] std::string_view manifest();

// The main icon, copied fresh on each call from the raw pixels compiled in: 16x16, 32x32 and 48x48 ARGB surfaces,
// in that order.
[[nodiscard]] std::vector<graphics::Surface> icons();

} // namespace resources
