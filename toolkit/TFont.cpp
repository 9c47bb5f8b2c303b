#include "toolkit/TFont.h"

void TFont::SetName(std::string name) {
    if (name != FName) FFace = nullptr;
    FName = std::move(name);
}

void TFont::SetHeight(int height) {
    if (height != FHeight) FFace = nullptr;
    FHeight = height;
}

void TFont::SetCharset(TFontCharset charset) {
    if (charset != FCharset) FFace = nullptr;
    FCharset = charset;
}

void TFont::SetStyle(TFontStyles style) {
    if (style != FStyle) FFace = nullptr;
    FStyle = style;
}

toolkit::FontKey TFont::key() const {
    toolkit::FontKey k;
    k.family = FName;
    k.height = FHeight;
    k.charset = FCharset == ANSI_CHARSET      ? toolkit::FontCharset::Ansi
                : FCharset == SHIFTJIS_CHARSET ? toolkit::FontCharset::ShiftJis
                                               : toolkit::FontCharset::Default;
    k.bold = (FStyle & fsBold) != 0;
    k.italic = (FStyle & fsItalic) != 0;
    return k;
}

const toolkit::FontFace& TFont::face() const {
    if (!FFace) FFace = &toolkit::TextEngine::instance().face(key());
    return *FFace;
}

void TFont::Assign(const TFont& other) {
    if (&other == this) return;
    FName = other.FName;
    FHeight = other.FHeight;
    FCharset = other.FCharset;
    FStyle = other.FStyle;
    FColor = other.FColor;
    FFace = other.FFace;
}
