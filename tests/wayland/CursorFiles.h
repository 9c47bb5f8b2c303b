#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace waylandtest {

// One image of an Xcursor file written for a test: every pixel `colour`.
struct CursorFileImage {
    std::uint32_t nominal = 24;
    std::uint32_t width = 24;
    std::uint32_t height = 24;
    std::uint32_t hotX = 0;
    std::uint32_t hotY = 0;
    std::uint32_t colour = 0xff000000;
};

// The bytes of an Xcursor file holding `images` in that order, each after the table of
// contents: a file header of 16 bytes, 12 per entry, then a 36-byte header and the pixels of
// each image.
inline std::vector<std::uint8_t> cursorFile(const std::vector<CursorFileImage>& images) {
    std::vector<std::uint8_t> out;
    const auto put = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    constexpr std::uint32_t kImage = 0xfffd0002;
    put(0x72756358);
    put(16);
    put(0x10000);
    put(static_cast<std::uint32_t>(images.size()));
    std::uint32_t at = 16 + 12 * static_cast<std::uint32_t>(images.size());
    for (const CursorFileImage& i : images) {
        put(kImage);
        put(i.nominal);
        put(at);
        at += 36 + 4 * i.width * i.height;
    }
    for (const CursorFileImage& i : images) {
        for (std::uint32_t v : {36u, kImage, i.nominal, 1u, i.width, i.height, i.hotX, i.hotY, 0u}) put(v);
        for (std::uint32_t p = 0; p < i.width * i.height; ++p) put(i.colour);
    }
    return out;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A directory of its own under the temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cursor-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace waylandtest
