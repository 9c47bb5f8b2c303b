#pragma once

// What both bare baselines draw besides their fill: one line of text, " Region1", in the
// label's font, through fontconfig and FreeType alone as a minimal client would.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace baseline {

// The face fontconfig picks for "Courier New" at 13 pixels, held until the end; without one
// (no font, FreeType not starting) isOpen() is false and the reason went to stderr.
class CaptionFont {
public:
    explicit CaptionFont(const char* program) {
        FcInit();
        pattern_ = FcNameParse(reinterpret_cast<const FcChar8*>("Courier New:pixelsize=13"));
        FcConfigSubstitute(nullptr, pattern_, FcMatchPattern);
        FcDefaultSubstitute(pattern_);
        FcResult result = FcResultNoMatch;
        match_ = FcFontMatch(nullptr, pattern_, &result);
        FcChar8* file = nullptr;
        if (match_ == nullptr || FcPatternGetString(match_, FC_FILE, 0, &file) != FcResultMatch ||
            FT_Init_FreeType(&library_) != 0 ||
            FT_New_Face(library_, reinterpret_cast<const char*>(file), 0, &face_) != 0) {
            face_ = nullptr;
            std::fprintf(stderr, "%s: no font\n", program);
            return;
        }
        FT_Set_Pixel_Sizes(face_, 0, 13);
    }
    ~CaptionFont() {
        if (face_ != nullptr) FT_Done_Face(face_);
        if (library_ != nullptr) FT_Done_FreeType(library_);
        if (match_ != nullptr) FcPatternDestroy(match_);
        if (pattern_ != nullptr) FcPatternDestroy(pattern_);
    }
    CaptionFont(const CaptionFont&) = delete;
    CaptionFont& operator=(const CaptionFont&) = delete;

    [[nodiscard]] bool isOpen() const { return face_ != nullptr; }

    // Draws the line with its pen at (17, 24) into opaque XRGB pixels, `width` a row, each
    // pixel darkened by the glyph's coverage.
    void draw(std::uint32_t* pixels, int width, int height) const {
        int penX = 17;
        for (const char* c = " Region1"; *c != '\0'; ++c) {
            if (FT_Load_Char(face_, static_cast<FT_ULong>(*c), FT_LOAD_RENDER) != 0) continue;
            const FT_Bitmap& bitmap = face_->glyph->bitmap;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const int x = penX + face_->glyph->bitmap_left + static_cast<int>(col);
                    const int y = 24 - face_->glyph->bitmap_top + static_cast<int>(row);
                    if (x < 0 || y < 0 || x >= width || y >= height) continue;
                    const unsigned a = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + col];
                    std::uint32_t& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                              static_cast<std::size_t>(x)];
                    const auto blend = [&](unsigned shift) { return (((p >> shift) & 0xFFu) * (255 - a) / 255) << shift; };
                    p = 0xFF000000u | blend(16) | blend(8) | blend(0);
                }
            }
            penX += static_cast<int>(face_->glyph->advance.x >> 6);
        }
    }

private:
    FcPattern* pattern_ = nullptr;
    FcPattern* match_ = nullptr;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

} // namespace baseline
