#include "graphics/Png.h"

#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace graphics {
namespace {

// libpng's simplified API frees its own state on failure but not on success paths that
// we leave early; this owner covers both.
struct ImageOwner {
    png_image image{};
    ImageOwner() {
        image.version = PNG_IMAGE_VERSION;
    }
    ~ImageOwner() { png_image_free(&image); }
    ImageOwner(const ImageOwner&) = delete;
    ImageOwner& operator=(const ImageOwner&) = delete;
};

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string messageOf(const png_image& image) {
    return image.message[0] != '\0' ? std::string(image.message) : std::string("unknown libpng error");
}

// Bytes in R, G, B, A order regardless of the host's byte order.
std::vector<std::uint8_t> toRgba(const Surface& surface) {
    std::vector<std::uint8_t> bytes(surface.pixels().size() * 4);
    std::uint8_t* out = bytes.data();
    for (const ARGB c : surface.pixels()) {
        *out++ = redOf(c);
        *out++ = greenOf(c);
        *out++ = blueOf(c);
        *out++ = alphaOf(c);
    }
    return bytes;
}

std::optional<Surface> decode(ImageOwner& owner, const std::string& where, std::string* error) {
    png_image& image = owner.image;
    if (image.width == 0 || image.height == 0 || image.width > Surface::kMaxDimension ||
        image.height > Surface::kMaxDimension) {
        setError(error, where + ": image size " + std::to_string(image.width) + "x" +
                            std::to_string(image.height) + " outside 1.." +
                            std::to_string(Surface::kMaxDimension));
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        setError(error, where + ": " + messageOf(image));
        return std::nullopt;
    }
    Surface surface(static_cast<int>(image.width), static_cast<int>(image.height));
    const std::uint8_t* in = bytes.data();
    for (ARGB& c : surface.pixels()) {
        c = makeARGB(in[3], in[0], in[1], in[2]);
        in += 4;
    }
    return surface;
}

} // namespace

bool writePng(const Surface& surface, const std::string& path, std::string* error) {
    if (surface.isEmpty()) {
        setError(error, path + ": cannot write an empty image as PNG");
        return false;
    }
    const std::vector<std::uint8_t> bytes = toRgba(surface);
    ImageOwner owner;
    owner.image.width = static_cast<png_uint_32>(surface.width());
    owner.image.height = static_cast<png_uint_32>(surface.height());
    owner.image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&owner.image, path.c_str(), 0, bytes.data(), 0, nullptr)) {
        setError(error, path + ": " + messageOf(owner.image));
        // libpng may leave a truncated file behind.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

std::optional<Surface> readPng(std::span<const unsigned char> bytes, std::string* error) {
    ImageOwner owner;
    if (bytes.empty()) {
        setError(error, "PNG data: empty input");
        return std::nullopt;
    }
    if (!png_image_begin_read_from_memory(&owner.image, bytes.data(), bytes.size())) {
        setError(error, "PNG data: " + messageOf(owner.image));
        return std::nullopt;
    }
    return decode(owner, "PNG data", error);
}

std::optional<Surface> readPngFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setError(error, path + ": cannot open: " + std::strerror(errno));
        return std::nullopt;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        setError(error, path + ": read failed");
        return std::nullopt;
    }
    std::string inner;
    auto surface = readPng(bytes, &inner);
    if (!surface) {
        // Name the file rather than "PNG data".
        constexpr std::string_view prefix = "PNG data: ";
        setError(error, path + ": " + (inner.starts_with(prefix) ? inner.substr(prefix.size()) : inner));
    }
    return surface;
}

} // namespace graphics
