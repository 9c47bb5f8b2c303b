#pragma once

#include "toolkit/TextEngine.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// FreeType faces for the text engine: one font at one pixel size, its glyph cache, and the
// fonts it borrows missing characters from. Knows nothing of how fonts are found.
namespace toolkit {

// Where a face borrows the glyphs its own font lacks.
class FallbackFonts {
public:
    virtual ~FallbackFonts() = default;
    // A face that holds `cp`, opened at `pixelsPerEm` and owned by this object, and the
    // glyph's index in it; {nullptr, 0} if no font has it.
    [[nodiscard]] virtual std::pair<FT_Face, FT_UInt> glyphFor(char32_t cp, FT_UInt pixelsPerEm) = 0;
};

// One font at one pixel size. Glyphs are rasterised the first time they are measured or
// drawn and kept for the face's life; metrics follow the font's Windows ascent and
// descent where it has them, so that cell heights agree with the sizes the window
// definition was designed for. The FreeType library must outlive the face.
class FreeTypeFace final : public FontFace {
public:
    // Takes ownership of `face`; null gives a face that measures but draws nothing, for when
    // not even the built-in font loads.
    FreeTypeFace(FT_Face face, int height, FT_Int32 loadFlags, bool embolden, std::string file, std::string family);
    ~FreeTypeFace() override;

    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // The face compiled into the program: one strike of a fixed bitmap font, so that text
    // stays readable at about the asked size when no font on the system loads. Null if
    // FreeType cannot read it.
    [[nodiscard]] static std::unique_ptr<FreeTypeFace> builtIn(FT_Library library, int height);

    void setFallbacks(std::unique_ptr<FallbackFonts> fallbacks) { fallbacks_ = std::move(fallbacks); }

    [[nodiscard]] graphics::SizeI measure(std::u16string_view text) const override;
    [[nodiscard]] int ascent() const override { return ascent_; }
    [[nodiscard]] int lineHeight() const override { return lineHeight_; }
    [[nodiscard]] const std::string& fileName() const override { return file_; }
    [[nodiscard]] const std::string& familyName() const override { return family_; }
    [[nodiscard]] int pixelsPerEm() const { return face_ ? face_->size->metrics.y_ppem : 0; }

    void draw(graphics::Surface& surface, graphics::RectI clip, graphics::PointI topLeft,
              std::u16string_view text, graphics::ARGB color) const override;

private:
    // A rasterised glyph: coverage rows in the face's arena, placed relative to the pen
    // position on the baseline (left to the right, top upwards).
    struct Glyph {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        int advance = 0;
        std::size_t offset = 0;
    };
    static constexpr std::uint32_t kNotLoaded = UINT32_MAX;

    void setSize(int height);
    const Glyph& glyph(char32_t cp) const;
    Glyph rasterise(char32_t cp) const;

    FT_Face face_;
    FT_Int32 loadFlags_;
    bool embolden_;
    std::string file_;
    std::string family_;
    int ascent_ = 0;
    int lineHeight_ = 1;
    // The glyph cache: Latin-1 looked up directly, the rest by hash; glyphs and their
    // coverage in flat arrays so that drawing cached text allocates nothing.
    mutable std::array<std::uint32_t, 256> latin_{};
    mutable std::unordered_map<char32_t, std::uint32_t> others_;
    mutable std::vector<Glyph> glyphs_;
    mutable std::vector<std::uint8_t> coverage_;
    std::unique_ptr<FallbackFonts> fallbacks_;
};

} // namespace toolkit
