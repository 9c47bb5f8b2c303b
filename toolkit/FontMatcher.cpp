/*
 * Answers a font description with an opened FreeType face by way of a fontconfig pattern. The
 * pattern is filled from the key, run through the user's rules and the defaults, then matched; the
 * matched pattern names the file and carries the hinting, slant and emboldening for the face. The
 * request pattern then moves into the fallback object attached to that face, which ranks the other
 * fonts only once a character is missing. Patterns and font sets are held by smart pointers, while
 * FreeType faces are raw handles that the object keeping them must close.
 */
#include "toolkit/FontMatcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace toolkit {
namespace {

// A unique_ptr calls its deleter for non-null pointers only, so a fontconfig call that returned
// null needs no check here.
struct PatternDeleter {
    void operator()(FcPattern* p) const noexcept { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
struct FontSetDeleter {
    void operator()(FcFontSet* s) const noexcept { FcFontSetDestroy(s); }
};
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;

// The fonts fontconfig ranks for a face's pattern, listed when a character first goes
// missing and each opened when first needed.
class FontconfigFallbacks final : public FallbackFonts {
public:
    FontconfigFallbacks(FT_Library library, FcConfig* config, PatternPtr pattern)
        : library_(library), config_(config), pattern_(std::move(pattern)) {}
    // A null entry is a font that was not needed yet or would not open.
    ~FontconfigFallbacks() override {
        for (FT_Face f : faces_)
            if (f) FT_Done_Face(f);
    }
    FontconfigFallbacks(const FontconfigFallbacks&) = delete;
    FontconfigFallbacks& operator=(const FontconfigFallbacks&) = delete;

    // The first font in fontconfig's order that has the character.
    std::pair<FT_Face, FT_UInt> glyphFor(char32_t cp, FT_UInt pixelsPerEm) override {
        // A pattern still held means the list is not made yet. It is dropped after the sort, so a
        // sort that fails leaves zero faces and is not tried again for the next missing character.
        if (pattern_) {
            FcResult result = FcResultNoMatch;
            // Trimming leaves out fonts that add no characters to those ranked before them, which
            // keeps the search below short.
            set_.reset(FcFontSort(config_, pattern_.get(), FcTrue, nullptr, &result));
            pattern_.reset();
            const std::size_t n = set_ ? static_cast<std::size_t>(set_->nfont) : 0;
            faces_.assign(n, nullptr);
            tried_.assign(n, false);
        }
        // The asking face's own font is in the list too, but its character set lacks `cp`.
        for (std::size_t i = 0; i < faces_.size(); ++i) {
            // The set, faces_ and tried_ run parallel, so i means the same font in all three. Its
            // character set is consulted first so that a font lacking the character is never
            // opened for it.
            FcPattern* candidate = set_->fonts[i];
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, cp))
                continue;
            // tried_ tells a font that failed to open from one not opened yet; the null face alone
            // could not. The face keeps the size of the call that opened it, so the caller must
            // pass the same pixelsPerEm each time.
            if (!tried_[i]) {
                tried_[i] = true;
                faces_[i] = open(candidate, pixelsPerEm);
            }
            // Index 0 is the missing glyph: if the opened file has no mapping after all, the
            // search goes on to the next font.
            if (faces_[i])
                if (const FT_UInt index = FT_Get_Char_Index(faces_[i], cp)) return {faces_[i], index};
        }
        return {nullptr, 0};
    }

private:
    // Accepts scalable fonts only, since a borrowed glyph must come out at exactly the asking
    // face's size. A face rejected after opening is closed here; one that is returned belongs to
    // faces_.
    FT_Face open(FcPattern* candidate, FT_UInt pixelsPerEm) const {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
        // Without an index in the pattern the 0 stays, meaning the first face of the file.
        FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
        FT_Face face = nullptr;
        if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) != 0) return nullptr;
        if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, pixelsPerEm) != 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        return face;
    }

    FT_Library library_;
    FcConfig* config_;
    PatternPtr pattern_;   // until the list is made
    // Kept as long as the faces, because each search reads character sets and file names from its
    // patterns.
    FontSetPtr set_;
    std::vector<FT_Face> faces_;
    std::vector<bool> tried_;
};

// Null leaves the language out of the request, so the charset does not steer the match.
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
    // These values stand for whatever the pattern does not mention. Hinting switched off wins over
    // the style, and any style other than none or slight gets the normal target.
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

// The new face object takes over the FreeType handle and copies the file and family names, which
// belong to the pattern, so the pattern may be freed afterwards.
std::unique_ptr<FreeTypeFace> load(FT_Library library, FcPattern* font, int height) {
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    int index = 0;
    FcBool embolden = FcFalse;
    if (!font || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetString(font, FC_FAMILY, 0, &family);
    FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);
    FT_Face face = nullptr;
    if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0) return nullptr;
    // FreeType wants 16.16 fixed point, where 65536 is one: a shear of 0.2 becomes 13107. The
    // transform stays on this face and does not reach fonts it borrows from.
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

} // namespace

std::unique_ptr<FreeTypeFace> FontMatcher::match(const FontKey& key) const {
    PatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(key.family.c_str()));
    if (const char* lang = languageOf(key.charset))
        FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, key.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, key.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only the magnitude guides the match, at least 1: -16 asks for 16 and 0 asks for 1. The
    // signed height goes to load(), where its sign decides how the size is measured.
    FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, std::max(1.0, std::abs(static_cast<double>(key.height))));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Both substitutions must come before matching or sorting: the user's rules first, then
    // defaults for what is still unset.
    FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());

    // The best match; the ranked list only if its file will not open.
    std::unique_ptr<FreeTypeFace> face;
    FcResult result = FcResultNoMatch;
    if (PatternPtr best(FcFontMatch(config_, pattern.get(), &result)); best) face = load(library_, best.get(), key.height);
    if (!face) {
        FontSetPtr fonts(FcFontSort(config_, pattern.get(), FcTrue, nullptr, &result));
        for (int i = 0; !face && fonts && i < fonts->nfont; ++i) {
            // Sorted entries are bare fonts; preparing merges the request into them, so load()
            // finds the hinting and matrix settings that FcFontMatch has already merged into its
            // result.
            PatternPtr font(FcFontRenderPrepare(config_, pattern.get(), fonts->fonts[i]));
            face = load(library_, font.get(), key.height);
        }
    }
    // Moved last, since the match and the sort above still need the pattern.
    if (face) face->setFallbacks(std::make_unique<FontconfigFallbacks>(library_, config_, std::move(pattern)));
    return face;
}

} // namespace toolkit
