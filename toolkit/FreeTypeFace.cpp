/*
 * Measures and draws UTF-16 text with one FreeType face. The constructor fixes the size, ascent
 * and line height; after that measure() and draw() both go through glyph(), which rasterises a
 * character on first use and keeps it. Coverage of all glyphs shares one growing byte array, and
 * each glyph records its offset there. The const methods fill these caches, so a face must not be
 * used from two threads at once.
 */
#include "toolkit/FreeTypeFace.h"

#include "graphics/Blend.h"
#include "toolkit/TextEngineDetail.h"
#include "toolkit/Utf8.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

// The built-in face: misc-fixed 7x13 (ISO 10646), gzip-compressed PCF from the X.Org
// misc-misc fonts, which their authors put in the public domain.
extern const unsigned char builtin_font[];
extern const std::size_t builtin_font_size;

namespace toolkit {

FreeTypeFace::FreeTypeFace(FT_Face face, int height, FT_Int32 loadFlags, bool embolden, std::string file,
                           std::string family)
    : face_(face), loadFlags_(loadFlags), embolden_(embolden), file_(std::move(file)), family_(std::move(family)) {
    latin_.fill(kNotLoaded);
    if (!face_) {
        // Without a face the metrics are made up, so that layout still works: a height of 13 gives
        // a line of 13 with an ascent of 10. rasterise() then returns an empty glyph for each
        // character.
        lineHeight_ = std::max(1, std::abs(height));
        ascent_ = lineHeight_ * 4 / 5;
        return;
    }
    setSize(height);
}

FreeTypeFace::~FreeTypeFace() {
    fallbacks_.reset();
    if (face_) FT_Done_Face(face_);
}

std::unique_ptr<FreeTypeFace> FreeTypeFace::builtIn(FT_Library library, int height) {
    if (!library) return nullptr;
    FT_Face face = nullptr;
    // FreeType reads from this array for as long as the face lives instead of copying it; static
    // storage makes that possible.
    if (FT_New_Memory_Face(library, builtin_font, static_cast<FT_Long>(builtin_font_size), 0, &face) != 0)
        return nullptr;
    return std::make_unique<FreeTypeFace>(face, height, FT_LOAD_DEFAULT, false, "(built in)",
                                          face->family_name ? face->family_name : "Fixed");
}

graphics::SizeI FreeTypeFace::measure(std::u16string_view text) const {
    int width = 0;
    // nextCodePoint() moves i past the code point, one or two units, so the loop has no step of
    // its own. The width is the sum of advances, not the extent of the ink.
    for (std::size_t i = 0; i < text.size();) width += glyph(nextCodePoint(text, i)).advance;
    return {width, lineHeight_};
}

void FreeTypeFace::draw(graphics::Surface& surface, graphics::RectI clip, graphics::PointI topLeft,
                        std::u16string_view text, graphics::ARGB color) const {
    // Pixels are written only inside this intersection, which keeps the row pointers below within
    // the surface.
    const graphics::RectI area = clip.intersected(surface.bounds());
    if (area.isEmpty() || graphics::alphaOf(color) == 0) return;
    // Positions in 64 bits: a line may start anywhere an int reaches, and only glyphs
    // that meet the area come back to int.
    const std::int64_t baseline = std::int64_t{topLeft.y} + ascent_;
    std::int64_t pen = topLeft.x;
    for (std::size_t i = 0; i < text.size() && pen < area.right();) {
        const Glyph& g = glyph(nextCodePoint(text, i));
        const std::int64_t gx = pen + g.left;
        // g.top counts upwards from the baseline to the bitmap's first row: with a baseline of 31
        // and a top of 9, drawing starts at row 22.
        const std::int64_t gy = baseline - g.top;
        // Advanced before the test below, so a glyph outside the area still moves the ones after
        // it.
        pen += g.advance;
        if (gx + g.width <= area.x || gx >= area.right() || gy + g.height <= area.y || gy >= area.bottom())
            continue;
        const graphics::RectI box =
            graphics::RectI{static_cast<int>(gx), static_cast<int>(gy), g.width, g.height}.intersected(area);
        if (box.isEmpty()) continue;
        for (int y = box.y; y < box.bottom(); ++y) {
            // Skips the clipped rows and columns: in a glyph 8 wide, losing 2 rows and 3 columns
            // starts 19 bytes in. The pointer is not kept across glyph() calls, which may move the
            // array.
            const std::uint8_t* cov = coverage_.data() + g.offset +
                                      static_cast<std::size_t>(y - gy) * static_cast<std::size_t>(g.width) +
                                      static_cast<std::size_t>(box.x - gx);
            graphics::blendMask(surface.row(y) + box.x, cov, static_cast<std::size_t>(box.width), color);
        }
    }
}

void FreeTypeFace::setSize(int height) {
    const int upem = std::max<int>(1, face_->units_per_EM);
    // The cell is the font's Windows ascent plus descent where it has them, which is
    // what a positive height measures; otherwise the horizontal-header extent.
    int cellAscent = face_->ascender;
    int cellDescent = -face_->descender;
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        cellAscent = os2->usWinAscent;
        cellDescent = os2->usWinDescent;
    }
    const int cell = std::max(1, cellAscent + cellDescent);
    // A negative height is the em size itself, zero means 13, and a positive one is a cell height
    // to be converted: 16 with 2048 units per em and a cell of 2400 gives 13.65, so 14.
    int ppem = height < 0 ? -height : height == 0 ? 13
             : static_cast<int>(std::lround(static_cast<double>(height) * upem / cell));
    ppem = std::clamp(ppem, 1, 4096);

    if (FT_IS_SCALABLE(face_)) {
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem));
    } else if (face_->num_fixed_sizes > 0) {
        // Bitmap-only fonts: the strike nearest the asked size.
        int best = 0;
        for (int i = 1; i < face_->num_fixed_sizes; ++i)
            if (std::abs(face_->available_sizes[i].height - ppem) <
                std::abs(face_->available_sizes[best].height - ppem))
                best = i;
        FT_Select_Size(face_, best);
    }
    // Metrics follow the size really set, not the one asked for. At 14 pixels per em, an ascent of
    // 1900 and descent of 500 in 2048 units give 13 and 3, a line of 16. Rounding each part keeps
    // the baseline on a whole pixel.
    const double scale = static_cast<double>(face_->size->metrics.y_ppem) / upem;
    if (FT_IS_SCALABLE(face_)) {
        ascent_ = static_cast<int>(std::lround(cellAscent * scale));
        lineHeight_ = ascent_ + static_cast<int>(std::lround(cellDescent * scale));
    } else {
        // Strike metrics are in 64ths of a pixel, and the descender is negative below the
        // baseline, hence the subtraction.
        ascent_ = static_cast<int>(face_->size->metrics.ascender >> 6);
        lineHeight_ = static_cast<int>((face_->size->metrics.ascender - face_->size->metrics.descender) >> 6);
    }
    lineHeight_ = std::max(lineHeight_, 1);
}

const FreeTypeFace::Glyph& FreeTypeFace::glyph(char32_t cp) const {
    std::uint32_t* slot;
    // Low code points index an array directly and the rest go through a map; both store a position
    // in glyphs_.
    if (cp < latin_.size()) {
        slot = &latin_[cp];
    } else {
        slot = &others_.try_emplace(cp, kNotLoaded).first->second;
    }
    if (*slot == kNotLoaded) {
        *slot = static_cast<std::uint32_t>(glyphs_.size());
        // The slot already holds the index this push will fill, so rasterise() must not add glyphs
        // itself.
        glyphs_.push_back(rasterise(cp));
    }
    return glyphs_[*slot];
}

// A character the font lacks comes from the first fallback font that has it, else it
// is the font's own missing-glyph shape; a glyph FreeType cannot load is blank.
FreeTypeFace::Glyph FreeTypeFace::rasterise(char32_t cp) const {
    Glyph g;
    if (!face_) return g;
    FT_Face source = face_;
    FT_UInt index = FT_Get_Char_Index(face_, cp);
    // Control characters are not looked up in other fonts. The fallback gets this face's actual
    // pixel size, so borrowed glyphs match their neighbours.
    if (index == 0 && cp >= 0x20)
        std::tie(source, index) = fallbacks_ ? fallbacks_->glyphFor(cp, face_->size->metrics.y_ppem)
                                             : std::pair<FT_Face, FT_UInt>{nullptr, 0};
    if (!source) {
        source = face_;
        index = 0;
    }
    if (FT_Load_Glyph(source, index, loadFlags_) != 0) return g;
    FT_GlyphSlot slot = source->glyph;
    if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // One 24th of the em, in 64ths of a pixel: at 16 pixels per em that is 1024 / 24 = 42,
        // about two thirds of a pixel. The advance grows equally, so thickened letters do not
        // crowd each other.
        const FT_Pos strength = FT_MulFix(source->units_per_EM, source->size->metrics.y_scale) / 24;
        FT_Outline_Embolden(&slot->outline, strength);
        slot->advance.x += strength;
    }
    // Adding 32 rounds to the nearest pixel: 480, or 7.5 pixels, becomes 8. It is set before
    // rendering so that a glyph without a usable bitmap still takes up its space.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return g;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO) return g;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.height = static_cast<int>(bm.rows);
    g.offset = coverage_.size();
    coverage_.resize(g.offset + static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    std::uint8_t* out = coverage_.data() + g.offset;
    const std::ptrdiff_t pitch = bm.pitch;
    // A negative pitch means the bottom row is stored first. With a pitch of -4 and 3 rows the top
    // row lies 8 bytes in, and adding the pitch steps back to 4 and 0.
    const unsigned char* top = pitch < 0 ? bm.buffer - pitch * (g.height - 1) : bm.buffer;
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* in = top + pitch * y;
        for (int x = 0; x < g.width; ++x) {
            // One-bit rows hold the leftmost pixel in the highest bit: x = 10 tests 0x20 in byte
            // 1. Output is packed to g.width bytes a row, without the source's padding, as draw()
            // expects.
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                *out++ = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else
                *out++ = in[x];
        }
    }
    return g;
}

} // namespace toolkit

namespace toolkit::detail {

// Zero tells the caller that the face is of another kind and its size is not known here.
int pixelsPerEm(const FontFace& face) {
    const auto* ours = dynamic_cast<const FreeTypeFace*>(&face);
    return ours ? ours->pixelsPerEm() : 0;
}

} // namespace toolkit::detail
