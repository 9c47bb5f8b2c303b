#include "toolkit/TextEngine.h"
#include "toolkit/TextEngineDetail.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

// The built-in face: misc-fixed 7x13 (ISO 10646), gzip-compressed PCF from the X.Org
// misc-misc fonts, which their authors put in the public domain.
extern const unsigned char builtin_font[];
extern const std::size_t builtin_font_size;

namespace toolkit {
namespace {

using graphics::ARGB;

std::string& programName() {
    static std::string name;
    return name;
}

// "name: text: ", or "text: " before a program has named itself.
std::string messagePrefix() { return programName().empty() ? "text: " : programName() + ": text: "; }

// One code point at a time out of UTF-16; an unpaired surrogate reads as U+FFFD.
char32_t nextCodePoint(std::u16string_view text, std::size_t& i) {
    const char32_t unit = text[i++];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            const char32_t low = text[i++];
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return 0xFFFD;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return 0xFFFD;
    return unit;
}

// x / 255 rounded, exact for 0 <= x <= 255 * 255.
constexpr std::uint32_t div255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source-over of `color` at `coverage` (0..255, already multiplied by the colour's own
// alpha) onto a non-premultiplied pixel.
inline ARGB blend(ARGB dst, ARGB color, std::uint32_t coverage) {
    const std::uint32_t inv = 255 - coverage;
    const std::uint32_t da = graphics::alphaOf(dst);
    if (da == 255) {
        // Red and blue side by side in one word, green in another: each 16-bit lane holds
        // at most 255 * 255 and the rounding division by 255 never carries across lanes.
        const auto div255x2 = [](std::uint32_t x) {
            x += 0x00800080u;
            return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
        };
        const std::uint32_t rb = div255x2((color & 0x00FF00FFu) * coverage + (dst & 0x00FF00FFu) * inv);
        const std::uint32_t g = div255x2(((color >> 8) & 0xFFu) * coverage + ((dst >> 8) & 0xFFu) * inv);
        return 0xFF000000u | rb | (g << 8);
    }
    // Translucent destination: weigh it by what of it still shows through.
    const std::uint32_t dw = div255(da * inv);
    const std::uint32_t oa = coverage + dw;
    if (oa == 0) return 0;
    const auto channel = [&](std::uint32_t s, std::uint32_t d) {
        return (s * coverage + d * dw + oa / 2) / oa;
    };
    return (oa << 24) | (channel(graphics::redOf(color), graphics::redOf(dst)) << 16) |
           (channel(graphics::greenOf(color), graphics::greenOf(dst)) << 8) |
           channel(graphics::blueOf(color), graphics::blueOf(dst));
}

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

struct PatternDeleter {
    void operator()(FcPattern* p) const noexcept { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
struct FontSetDeleter {
    void operator()(FcFontSet* s) const noexcept { FcFontSetDestroy(s); }
};
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

// One font at one pixel size. Glyphs are rasterised the first time they are measured or
// drawn and kept for the face's life; metrics follow the font's Windows ascent and
// descent where it has them, so that cell heights agree with the sizes the window
// definition was designed for.
class FreeTypeFace final : public FontFace {
public:
    // Takes ownership of `face`; null gives a face that measures but draws nothing, for when
    // not even the built-in font loads.
    FreeTypeFace(FT_Face face, int height, FT_Int32 loadFlags, bool embolden, std::string file, std::string family)
        : face_(face), loadFlags_(loadFlags), embolden_(embolden), file_(std::move(file)), family_(std::move(family)) {
        latin_.fill(kNotLoaded);
        if (!face_) {
            lineHeight_ = std::max(1, std::abs(height));
            ascent_ = lineHeight_ * 4 / 5;
            return;
        }
        setSize(height);
    }
    ~FreeTypeFace() override {
        for (FT_Face f : fallbackFaces_)
            if (f) FT_Done_Face(f);
        if (face_) FT_Done_Face(face_);
    }

    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // Where to borrow the glyphs this face lacks: the fonts fontconfig ranks for
    // `pattern`, listed when a character first goes missing. Both outlive the face.
    void setFallbacks(FT_Library library, FcConfig* config, PatternPtr pattern) {
        library_ = library;
        config_ = config;
        fallbackPattern_ = std::move(pattern);
    }

    [[nodiscard]] graphics::SizeI measure(std::u16string_view text) const override {
        int width = 0;
        for (std::size_t i = 0; i < text.size();) width += glyph(nextCodePoint(text, i)).advance;
        return {width, lineHeight_};
    }
    [[nodiscard]] int ascent() const override { return ascent_; }
    [[nodiscard]] int lineHeight() const override { return lineHeight_; }
    [[nodiscard]] const std::string& fileName() const override { return file_; }
    [[nodiscard]] const std::string& familyName() const override { return family_; }
    [[nodiscard]] int pixelsPerEm() const { return face_ ? face_->size->metrics.y_ppem : 0; }

    void draw(graphics::Surface& surface, graphics::RectI clip, graphics::PointI topLeft,
              std::u16string_view text, ARGB color) const override {
        const graphics::RectI area = clip.intersected(surface.bounds());
        const std::uint32_t alpha = graphics::alphaOf(color);
        if (area.isEmpty() || alpha == 0) return;
        // Positions in 64 bits: a line may start anywhere an int reaches, and only glyphs
        // that meet the area come back to int.
        const std::int64_t baseline = std::int64_t{topLeft.y} + ascent_;
        std::int64_t pen = topLeft.x;
        for (std::size_t i = 0; i < text.size() && pen < area.right();) {
            const Glyph& g = glyph(nextCodePoint(text, i));
            const std::int64_t gx = pen + g.left;
            const std::int64_t gy = baseline - g.top;
            pen += g.advance;
            if (gx + g.width <= area.x || gx >= area.right() || gy + g.height <= area.y || gy >= area.bottom())
                continue;
            const graphics::RectI box =
                graphics::RectI{static_cast<int>(gx), static_cast<int>(gy), g.width, g.height}.intersected(area);
            if (box.isEmpty()) continue;
            for (int y = box.y; y < box.bottom(); ++y) {
                const std::uint8_t* cov = coverage_.data() + g.offset +
                                          static_cast<std::size_t>(y - gy) * static_cast<std::size_t>(g.width) +
                                          static_cast<std::size_t>(box.x - gx);
                ARGB* out = surface.row(y) + box.x;
                // No branch on coverage: blending at 0 and at 255 is exact, and edges of
                // glyphs mix both too finely for prediction.
                for (int x = 0; x < box.width; ++x) {
                    const std::uint32_t c = alpha == 255 ? cov[x] : div255(cov[x] * alpha);
                    out[x] = blend(out[x], color, c);
                }
            }
        }
    }

private:
    static constexpr std::uint32_t kNotLoaded = UINT32_MAX;

    void setSize(int height) {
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
        const double scale = static_cast<double>(face_->size->metrics.y_ppem) / upem;
        if (FT_IS_SCALABLE(face_)) {
            ascent_ = static_cast<int>(std::lround(cellAscent * scale));
            lineHeight_ = ascent_ + static_cast<int>(std::lround(cellDescent * scale));
        } else {
            ascent_ = static_cast<int>(face_->size->metrics.ascender >> 6);
            lineHeight_ = static_cast<int>((face_->size->metrics.ascender - face_->size->metrics.descender) >> 6);
        }
        lineHeight_ = std::max(lineHeight_, 1);
    }

    const Glyph& glyph(char32_t cp) const {
        std::uint32_t* slot;
        if (cp < latin_.size()) {
            slot = &latin_[cp];
        } else {
            slot = &others_.try_emplace(cp, kNotLoaded).first->second;
        }
        if (*slot == kNotLoaded) {
            *slot = static_cast<std::uint32_t>(glyphs_.size());
            glyphs_.push_back(rasterise(cp));
        }
        return glyphs_[*slot];
    }

    // A character the font lacks comes from the first fallback font that has it, else it
    // is the font's own missing-glyph shape; a glyph FreeType cannot load is blank.
    Glyph rasterise(char32_t cp) const {
        Glyph g;
        if (!face_) return g;
        FT_Face source = face_;
        FT_UInt index = FT_Get_Char_Index(face_, cp);
        if (index == 0 && cp >= 0x20) std::tie(source, index) = fallbackGlyph(cp);
        if (!source) {
            source = face_;
            index = 0;
        }
        if (FT_Load_Glyph(source, index, loadFlags_) != 0) return g;
        FT_GlyphSlot slot = source->glyph;
        if (embolden_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            const FT_Pos strength = FT_MulFix(source->units_per_EM, source->size->metrics.y_scale) / 24;
            FT_Outline_Embolden(&slot->outline, strength);
            slot->advance.x += strength;
        }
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
        const unsigned char* top = pitch < 0 ? bm.buffer - pitch * (g.height - 1) : bm.buffer;
        for (int y = 0; y < g.height; ++y) {
            const unsigned char* in = top + pitch * y;
            for (int x = 0; x < g.width; ++x) {
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    *out++ = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                else
                    *out++ = in[x];
            }
        }
        return g;
    }

    // The first font after this one in fontconfig's order that has the character, opened
    // at this face's size when first needed; {nullptr, 0} if none has it.
    std::pair<FT_Face, FT_UInt> fallbackGlyph(char32_t cp) const {
        if (fallbackPattern_) {
            FcResult result = FcResultNoMatch;
            fallbackSet_.reset(FcFontSort(config_, fallbackPattern_.get(), FcTrue, nullptr, &result));
            fallbackPattern_.reset();
            const std::size_t n = fallbackSet_ ? static_cast<std::size_t>(fallbackSet_->nfont) : 0;
            fallbackFaces_.assign(n, nullptr);
            fallbackTried_.assign(n, false);
        }
        // This face's own font is in the list too, but its character set lacks `cp`.
        for (std::size_t i = 0; i < fallbackFaces_.size(); ++i) {
            FcPattern* candidate = fallbackSet_->fonts[i];
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, cp))
                continue;
            if (!fallbackTried_[i]) {
                fallbackTried_[i] = true;
                fallbackFaces_[i] = openFallback(candidate);
            }
            if (fallbackFaces_[i])
                if (const FT_UInt index = FT_Get_Char_Index(fallbackFaces_[i], cp)) return {fallbackFaces_[i], index};
        }
        return {nullptr, 0};
    }

    FT_Face openFallback(FcPattern* candidate) const {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
        FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
        FT_Face face = nullptr;
        if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0) return nullptr;
        if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, face_->size->metrics.y_ppem) != 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        return face;
    }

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
    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    mutable PatternPtr fallbackPattern_;
    mutable FontSetPtr fallbackSet_;
    mutable std::vector<FT_Face> fallbackFaces_;
    mutable std::vector<bool> fallbackTried_;
};

const char* languageOf(FontCharset charset) {
    switch (charset) {
    case FontCharset::Ansi: return "en";
    case FontCharset::ShiftJis: return "ja";
    case FontCharset::Default: break;
    }
    return nullptr;
}

// The hinting the user's fontconfig settings ask for; coverage is always grey-level.
FT_Int32 loadFlags(FcPattern* font) {
    FcBool hinting = FcTrue, autohint = FcFalse, bitmaps = FcTrue;
    int style = FC_HINT_FULL;
    FcPatternGetBool(font, FC_HINTING, 0, &hinting);
    FcPatternGetBool(font, FC_AUTOHINT, 0, &autohint);
    FcPatternGetBool(font, FC_EMBEDDED_BITMAP, 0, &bitmaps);
    FcPatternGetInteger(font, FC_HINT_STYLE, 0, &style);
    FT_Int32 flags = FT_LOAD_DEFAULT;
    if (!hinting || style == FC_HINT_NONE)
        flags |= FT_LOAD_NO_HINTING;
    else if (style == FC_HINT_SLIGHT)
        flags |= FT_LOAD_TARGET_LIGHT;
    else
        flags |= FT_LOAD_TARGET_NORMAL;
    if (autohint) flags |= FT_LOAD_FORCE_AUTOHINT;
    if (!bitmaps) flags |= FT_LOAD_NO_BITMAP;
    return flags;
}


class FontconfigEngine final : public TextEngine {
public:
    FontconfigEngine() {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            std::fprintf(stderr, "%sFreeType failed to initialise; text is not drawn\n", messagePrefix().c_str());
        }
        config_ = FcInitLoadConfigAndFonts();
        if (!config_) std::fprintf(stderr, "%sfontconfig failed to load its configuration\n", messagePrefix().c_str());
    }
    ~FontconfigEngine() override {
        faces_.clear();
        if (library_) FT_Done_FreeType(library_);
        if (config_) FcConfigDestroy(config_);
    }
    FontconfigEngine(const FontconfigEngine&) = delete;
    FontconfigEngine& operator=(const FontconfigEngine&) = delete;

    const FontFace& face(const FontKey& key) override {
        for (const auto& [k, f] : faces_)
            if (k == key) return *f;
        faces_.emplace_back(key, open(key));
        return *faces_.back().second;
    }

private:
    std::unique_ptr<FreeTypeFace> open(const FontKey& key) {
        if (library_ && config_) {
            PatternPtr pattern(FcPatternCreate());
            FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(key.family.c_str()));
            if (const char* lang = languageOf(key.charset))
                FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang));
            FcPatternAddInteger(pattern.get(), FC_WEIGHT, key.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pattern.get(), FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, std::max(1.0, std::abs(static_cast<double>(key.height))));
            FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
            FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
            FcDefaultSubstitute(pattern.get());

            // The best match; the ranked list only if its file will not open.
            std::unique_ptr<FreeTypeFace> face;
            FcResult result = FcResultNoMatch;
            if (PatternPtr best(FcFontMatch(config_, pattern.get(), &result)); best) face = load(best.get(), key.height);
            if (!face) {
                FontSetPtr fonts(FcFontSort(config_, pattern.get(), FcTrue, nullptr, &result));
                for (int i = 0; !face && fonts && i < fonts->nfont; ++i) {
                    PatternPtr font(FcFontRenderPrepare(config_, pattern.get(), fonts->fonts[i]));
                    face = load(font.get(), key.height);
                }
            }
            if (face) {
                face->setFallbacks(library_, config_, std::move(pattern));
                return face;
            }
        }
        if (auto face = openBuiltIn(key.height)) {
            std::fprintf(stderr, "%sno usable font for \"%s\"; using the built-in fixed font\n",
                         messagePrefix().c_str(), key.family.c_str());
            return face;
        }
        std::fprintf(stderr, "%sno usable font for \"%s\"; text is not drawn\n", messagePrefix().c_str(),
                     key.family.c_str());
        return std::make_unique<FreeTypeFace>(nullptr, key.height, FT_LOAD_DEFAULT, false, std::string(), std::string());
    }

    // The face compiled into the program, for when fontconfig finds nothing that loads: one
    // strike of a fixed bitmap font, so that text stays readable at about the asked size.
    std::unique_ptr<FreeTypeFace> openBuiltIn(int height) {
        if (!library_) return nullptr;
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(library_, builtin_font, static_cast<FT_Long>(builtin_font_size), 0, &face) != 0)
            return nullptr;
        return std::make_unique<FreeTypeFace>(face, height, FT_LOAD_DEFAULT, false, "(built in)",
                                              face->family_name ? face->family_name : "Fixed");
    }

    std::unique_ptr<FreeTypeFace> load(FcPattern* font, int height) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        int index = 0;
        FcBool embolden = FcFalse;
        if (!font || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetString(font, FC_FAMILY, 0, &family);
        FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);
        FT_Face face = nullptr;
        if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0) return nullptr;
        if (FcMatrix* m = nullptr; FcPatternGetMatrix(font, FC_MATRIX, 0, &m) == FcResultMatch && m) {
            // Synthetic slant where the family has no italic of its own.
            FT_Matrix matrix{static_cast<FT_Fixed>(m->xx * 65536), static_cast<FT_Fixed>(m->xy * 65536),
                             static_cast<FT_Fixed>(m->yx * 65536), static_cast<FT_Fixed>(m->yy * 65536)};
            FT_Set_Transform(face, &matrix, nullptr);
        }
        return std::make_unique<FreeTypeFace>(face, height, loadFlags(font), embolden == FcTrue,
                                              reinterpret_cast<const char*>(file),
                                              family ? reinterpret_cast<const char*>(family) : "");
    }

    FT_Library library_ = nullptr;
    FcConfig* config_ = nullptr;
    std::vector<std::pair<FontKey, std::unique_ptr<FreeTypeFace>>> faces_;
};

} // namespace

void TextEngine::setProgramName(std::string name) { programName() = std::move(name); }

TextEngine& TextEngine::instance() {
    static FontconfigEngine engine;
    return engine;
}

} // namespace toolkit

namespace toolkit::detail {

int pixelsPerEm(const FontFace& face) {
    const auto* ours = dynamic_cast<const FreeTypeFace*>(&face);
    return ours ? ours->pixelsPerEm() : 0;
}

} // namespace toolkit::detail
