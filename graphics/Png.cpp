#include "graphics/Png.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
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

std::optional<std::vector<std::uint8_t>> encodePng(const Surface& surface, std::string* error) {
    if (surface.isEmpty()) {
        setError(error, "cannot write an empty image as PNG");
        return std::nullopt;
    }
    try {
        // On a little-endian host our ARGB words are B, G, R, A bytes, which libpng takes as
        // they are: no copy of the pixels, which for a large window would double the memory.
        std::vector<std::uint8_t> rgba;
        png_uint_32 format = PNG_FORMAT_BGRA;
        const void* pixels = surface.pixels().data();
        if constexpr (std::endian::native != std::endian::little) {
            rgba = toRgba(surface);
            format = PNG_FORMAT_RGBA;
            pixels = rgba.data();
        }
        // A guess first (our frames are mostly flat colour and compress well), left
        // uninitialised so that only what libpng writes costs memory; when it is too small
        // libpng says how much it needs, and the second pass gets exactly that.
        png_alloc_size_t size = surface.pixels().size() / 2 + 4096;
        std::unique_ptr<std::uint8_t[]> buffer;
        for (int pass = 0; pass < 2; ++pass) {
            buffer.reset();
            buffer = std::make_unique_for_overwrite<std::uint8_t[]>(size);
            ImageOwner owner;
            owner.image.width = static_cast<png_uint_32>(surface.width());
            owner.image.height = static_cast<png_uint_32>(surface.height());
            owner.image.format = format;
            const png_alloc_size_t room = size;
            if (png_image_write_to_memory(&owner.image, buffer.get(), &size, 0, pixels, 0, nullptr)) break;
            if (size <= room || pass == 1) {
                setError(error, messageOf(owner.image));
                return std::nullopt;
            }
        }
        return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
    } catch (const std::bad_alloc&) {
        setError(error, "not enough memory to encode an image of " + std::to_string(surface.width()) + " x " +
                            std::to_string(surface.height()));
        return std::nullopt;
    }
}

bool writePng(const Surface& surface, const std::string& path, std::string* error) {
    std::string inner;
    const auto png = encodePng(surface, &inner);
    if (!png) {
        setError(error, path + ": " + inner);
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        setError(error, path + ": " + std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(png->data(), 1, png->size(), file) == png->size();
    const int writeErrno = errno;
    if (std::fclose(file) != 0 || !written) {
        setError(error, path + ": " + std::strerror(written ? errno : writeErrno));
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
