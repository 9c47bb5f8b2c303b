#pragma once

#include "graphics/Surface.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace graphics {

// PNG files to and from ARGB surfaces (libpng). Alpha is kept, not premultiplied.
// Failures return false / nullopt and put one line naming the cause in *error.
bool writePng(const Surface& surface, const std::string& path, std::string* error = nullptr);
[[nodiscard]] std::optional<Surface> readPng(std::span<const unsigned char> bytes, std::string* error = nullptr);
[[nodiscard]] std::optional<Surface> readPngFile(const std::string& path, std::string* error = nullptr);

} // namespace graphics
