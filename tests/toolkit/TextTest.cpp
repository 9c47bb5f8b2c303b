/*
 * Checks the text engine from the lookup of a face by its FontKey to measuring and drawing, using
 * the fonts installed on the machine. The tests take faces from the one shared TextEngine, draw on
 * a surface of a known background and judge the result by the pixels that differ from it. Two
 * helpers ask fontconfig directly which families are installed and which characters a file has, so
 * the engine's choices are checked against a second source, and tests that cannot show anything
 * with the fonts at hand skip themselves.
 */
#include "toolkit/TextEngine.h"
#include "toolkit/TextEngineDetail.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

using graphics::ARGB;
using graphics::PointI;
using graphics::RectI;
using graphics::Surface;
using toolkit::FontCharset;
using toolkit::FontKey;
using toolkit::TextEngine;

constexpr ARGB kWhite = 0xFFFFFFFF;
constexpr ARGB kBlack = 0xFF000000;
const FontKey kLabelFont{"Courier New", -13, FontCharset::Ansi};

// The box of pixels that differ from `background`; empty if none do.
RectI inkBounds(const Surface& s, ARGB background) {
    // Starts empty and relies on `united` ignoring an empty rectangle; otherwise the box would
    // reach back to the origin.
    RectI ink;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x)
            if (s.pixel(x, y) != background) ink = ink.united({x, y, 1, 1});
    return ink;
}

// Lists fonts instead of matching one: a fontconfig match offers a nearest substitute for an
// unknown name, while a list holds only fonts that really have this family.
bool familyInstalled(const char* family) {
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // A configuration of our own: the library's default one would live on past the test.
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    const bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcConfigDestroy(config);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

bool fontHasChar(const std::string& file, FcChar32 c) {
    int count = 0;
    FcPattern* font = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
    FcCharSet* chars = nullptr;
    // The character set belongs to the pattern, so it is used before the pattern is destroyed and
    // is not destroyed on its own. A file that cannot be read gives a null pattern and the answer
    // false.
    const bool has = font && FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) == FcResultMatch &&
                     FcCharSetHasChar(chars, c);
    if (font) FcPatternDestroy(font);
    return has;
}

// A negative height in the key asks for pixels per em, so -13 gives 13, while the line height is
// the larger cell of about 15.
TEST(Text, LabelFontIsThirteenPixelsPerEmWithAFifteenPixelCell) {
    const auto& face = TextEngine::instance().face(kLabelFont);
    EXPECT_EQ(toolkit::detail::pixelsPerEm(face), 13);
    EXPECT_GE(face.lineHeight(), 14);
    EXPECT_LE(face.lineHeight(), 16);
    EXPECT_GT(face.ascent(), face.lineHeight() / 2);
    EXPECT_LT(face.ascent(), face.lineHeight());
    // Asked again, the same face comes back rather than a second load.
    EXPECT_EQ(&TextEngine::instance().face(kLabelFont), &face);
    // One pixel of height makes a different key, which must not be answered with the face already
    // loaded.
    EXPECT_NE(&TextEngine::instance().face({"Courier New", -14, FontCharset::Ansi}), &face);
}

TEST(Text, MissingCourierNewResolvesToItsMetricCompatibleSubstitute) {
    // The substitute can be seen only where the real family is absent.
    if (familyInstalled("Courier New")) GTEST_SKIP() << "Courier New itself is installed";
    const auto& face = TextEngine::instance().face(kLabelFont);
    EXPECT_EQ(face.familyName(), "Liberation Mono");
    EXPECT_NE(face.fileName().find("LiberationMono"), std::string::npos) << face.fileName();
}

TEST(Text, UnknownFamiliesAndCharsetsStillGiveADrawableFace) {
    const FontKey keys[] = {
        {"No Such Family Anywhere", -13, FontCharset::Ansi},
        {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", -12,
         FontCharset::ShiftJis},
        {"", -13, FontCharset::Default},
        {"Courier New", -13, FontCharset::Ansi, true, true},
    };
    for (const FontKey& key : keys) {
        SCOPED_TRACE(key.family);
        const auto& face = TextEngine::instance().face(key);
        EXPECT_FALSE(face.fileName().empty());
        // A substitute may change the family but not the size: a key of -12 still has to give 12
        // pixels per em.
        EXPECT_EQ(toolkit::detail::pixelsPerEm(face), -key.height);
        Surface s(80, 20, kWhite);
        face.draw(s, s.bounds(), {1, 1}, u"Abc", kBlack);
        // A file name alone does not prove the face usable; ink on the surface does.
        EXPECT_FALSE(inkBounds(s, kWhite).isEmpty());
    }
}

TEST(Text, PositiveHeightIsTheCellHeight) {
    const int cell = TextEngine::instance().face(kLabelFont).lineHeight();
    // A round trip: the cell height measured on the 13-pixel face, passed back as a positive
    // height, must lead to 13 pixels per em again.
    EXPECT_EQ(toolkit::detail::pixelsPerEm(TextEngine::instance().face({"Courier New", cell, FontCharset::Ansi})), 13);
    for (const int height : {8, 20, 31, 64}) {
        SCOPED_TRACE(height);
        const auto& face = TextEngine::instance().face({"Courier New", height, FontCharset::Ansi});
        // A cell may miss the height asked for by one pixel, so 31 may come back as 30, 31 or 32.
        EXPECT_NEAR(face.lineHeight(), height, 1);
    }
}

TEST(Text, DrawnTextSitsOnTheBaselineInsideItsMeasuredBox) {
    const auto& face = TextEngine::instance().face(kLabelFont);
    const PointI at{5, 4};
    Surface s(120, 30, kWhite);
    face.draw(s, s.bounds(), at, u"H", kBlack);
    const RectI h = inkBounds(s, kWhite);
    // Capitals of the 13-pixel face stand 9 to 10 pixels on the baseline.
    EXPECT_GE(h.height, 9);
    EXPECT_LE(h.height, 10);
    // The point given to `draw` is the top left of the cell, which puts the baseline at its y plus
    // the ascent. An H has nothing below the baseline, so its ink ends exactly there, `bottom()`
    // being one past the last row.
    EXPECT_EQ(h.bottom(), at.y + face.ascent());

    s = Surface(120, 30, kWhite);
    const std::u16string_view text = u" Region1 Region2";
    face.draw(s, s.bounds(), at, text, kBlack);
    const RectI ink = inkBounds(s, kWhite);
    const graphics::SizeI box = face.measure(text);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_EQ(box.height, face.lineHeight());
    // The intersection equals the ink only if no ink lies outside the measured box.
    EXPECT_EQ(ink.intersected(RectI{at.x, at.y, box.width, box.height}), ink);
    // Monospaced: every character advances the same, the leading space included.
    EXPECT_EQ(box.width, static_cast<int>(text.size()) * face.measure(u"R").width);
    EXPECT_EQ(face.measure(u"").width, 0);
}

TEST(Text, ClippedDrawingTouchesOnlyTheClipAndMatchesTheUnclippedPixels) {
    const auto& face = TextEngine::instance().face(kLabelFont);
    // The starting points 3 away from the ends of int exercise sums that a plain int cannot hold,
    // such as INT_MAX - 3 plus an ascent.
    const struct Case {
        const char* name;
        RectI clip;
        PointI at;
    } cases[] = {
        {"inner", {10, 5, 30, 6}, {3, 2}},
        {"over the surface's edges", {-20, -20, 500, 500}, {-6, -7}},
        {"text past the right and bottom", {0, 0, 60, 20}, {50, 12}},
        {"empty clip", {10, 10, 0, 5}, {3, 2}},
        {"clip outside the surface", {100, 100, 10, 10}, {3, 2}},
        {"line starting near the ends of int", {0, 0, 60, 20}, {INT_MIN + 3, INT_MAX - 3}},
        {"line running in from far left", {0, 0, 60, 20}, {INT_MIN + 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface full(60, 20, kWhite);
        face.draw(full, full.bounds(), c.at, u"WMW@#", kBlack);
        Surface clipped(60, 20, kWhite);
        face.draw(clipped, c.clip, c.at, u"WMW@#", kBlack);
        // The expected picture is the unclipped one inside this rectangle and white elsewhere.
        // Clip {10, 5, 30, 6} keeps columns 10 to 39 and rows 5 to 10; an empty clip, or one off
        // the surface, leaves everything white.
        const RectI visible = c.clip.intersected(clipped.bounds());
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 60; ++x)
                ASSERT_EQ(clipped.pixel(x, y), visible.contains({x, y}) ? full.pixel(x, y) : kWhite)
                    << x << "," << y;
    }
    Surface empty;
    face.draw(empty, {0, 0, 10, 10}, {0, 0}, u"x", kBlack);   // nothing to draw on: no crash
}

TEST(Text, CoverageBlendsAllChannelsAlike) {
    const auto& face = TextEngine::instance().face(kLabelFont);
    constexpr ARGB kBackground = 0xFF0000FF;   // blue under red text: r + b stays 255
    constexpr ARGB kRed = 0xFFFF0000;
    Surface s(60, 20, kBackground);
    face.draw(s, s.bounds(), {2, 2}, u"Region", kRed);
    int solid = 0, partial = 0;
    for (const ARGB p : s.pixels()) {
        EXPECT_EQ(graphics::alphaOf(p), 0xFF);
        EXPECT_EQ(graphics::greenOf(p), 0);
        // Coverage moves red up by as much as it moves blue down: at half coverage they are about
        // 128 and 127. The tolerance of 1 leaves room for rounding each channel by itself.
        EXPECT_NEAR(graphics::redOf(p) + graphics::blueOf(p), 255, 1);
        solid += p == kRed;
        partial += p != kRed && p != kBackground;
    }
    EXPECT_GT(solid, 0);
    EXPECT_GT(partial, 0);   // anti-aliased, not a bilevel mask

    // Half-transparent colour never reaches full strength; transparent draws nothing.
    Surface half(60, 20, kBackground);
    // With alpha 0x80 a fully covered pixel gets a red of about 0x80, well below the 0xC0 allowed
    // further down.
    face.draw(half, half.bounds(), {2, 2}, u"Region", 0x80FF0000);
    Surface none(60, 20, kBackground);
    face.draw(none, none.bounds(), {2, 2}, u"Region", 0x00FF0000);
    for (std::size_t i = 0; i < s.pixels().size(); ++i) {
        EXPECT_LE(graphics::redOf(half.pixels()[i]), graphics::redOf(s.pixels()[i]));
        EXPECT_LT(graphics::redOf(half.pixels()[i]), 0xC0);
        EXPECT_EQ(none.pixels()[i], kBackground);
    }
}

TEST(Text, Utf16IsReadByCodePoint) {
    const auto& face = TextEngine::instance().face(kLabelFont);
    // U+10FFFD is in no font: read right it is one missing glyph, read as two units two.
    const struct Case {
        const char* name;
        std::u16string text;
        std::u16string same;   // well-formed text that must measure alike
    } cases[] = {
        {"surrogate pair", u"\U0010FFFD", u"x"},
        {"pair between letters", u"a\U0010FFFDb", u"axb"},
        {"lone high surrogate before a letter", std::u16string{u'\xD800', u'x'}, u"\uFFFDx"},
        {"lone low surrogate", std::u16string{u'\xDC00'}, u"\uFFFD"},
        {"high surrogate at the end", std::u16string{u'a', u'\xDBFF'}, u"a\uFFFD"},
        {"accented Latin-1 and beyond", u"\u00E9\u0141\u20AC", u"xxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With equal advances the width counts characters: a pair between two letters must be as
        // wide as "axb", three characters, and would be four if each surrogate were read alone. A
        // lone high surrogate must not swallow the letter after it.
        EXPECT_EQ(face.measure(c.text).width, face.measure(c.same).width);
        Surface s(80, 20, kWhite);
        // The pixels are not examined; this shows that ill-formed text can be drawn at all, not
        // only measured.
        face.draw(s, s.bounds(), {0, 0}, c.text, kBlack);
    }
}

TEST(Text, CharactersTheFontLacksAreBorrowedFromAnotherFont) {
    // Liberation Mono has no kana; a font that has them lends its wider glyph.
    const auto& face = TextEngine::instance().face(kLabelFont);
    Surface s(40, 20, kWhite);
    face.draw(s, s.bounds(), {0, 0}, u"\u3042", kBlack);
    const RectI ink = inkBounds(s, kWhite);
    EXPECT_GT(face.measure(u"\u3042").width, face.measure(u"x").width);
    EXPECT_GT(ink.width, face.measure(u"x").width);
    // The borrowed glyph still has to end within the line height of the face that borrowed it.
    EXPECT_LE(ink.bottom(), face.lineHeight());
}

TEST(Text, TheShiftJisCharsetAsksForJapanese) {
    // Plain "Sans" alone gives a font without kana; for Japanese, fontconfig picks one with.
    if (fontHasChar(TextEngine::instance().face({"Sans", -12, FontCharset::Default}).fileName(), 0x3042))
        GTEST_SKIP() << "the default sans has kana already";
    // This key differs from the one above only in its charset, so kana in the file found here are
    // due to the charset.
    const auto& ja = TextEngine::instance().face({"Sans", -12, FontCharset::ShiftJis});
    EXPECT_TRUE(fontHasChar(ja.fileName(), 0x3042)) << ja.fileName();
}

} // namespace
