#pragma once

#include "graphics/Surface.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace graphics {

// PNG files to and from ARGB surfaces (libpng). Alpha is kept, not premultiplied.
// Failures return false / nullopt and put one line naming the cause in *error.
// The whole PNG file in memory; nothing is written anywhere.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encodePng(const Surface& surface, std::string* error = nullptr);
// Encodes first, then writes the file plainly (for tools and tests that own the path): on a
// failure of writing the file may be left incomplete, never removed.
bool writePng(const Surface& surface, const std::string& path, std::string* error = nullptr);
[[nodiscard]] std::optional<Surface> readPng(std::span<const unsigned char> bytes, std::string* error = nullptr);
[[nodiscard]] std::optional<Surface> readPngFile(const std::string& path, std::string* error = nullptr);

} // namespace graphics
