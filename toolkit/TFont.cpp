/*
 * Holds a font description and asks the text engine for its face only when one is needed. The
 * setters here go through describe(), which drops both cached faces on a real change; key() builds
 * the lookup key from the current fields. One face is cached for the default scale and one for the
 * last other scale used.
 */
#include "toolkit/TFont.h"

#include "toolkit/PropertyValue.h"

#include <utility>

template <class T>
void TFont::describe(T& field, T value) {
    // Compared before the move below can empty `value`; setting an equal value keeps the faces.
    if (value != field) FFace = FScaledFace = nullptr;
    field = std::move(value);
}

void TFont::SetName(std::string name) { describe(FName, std::move(name)); }
void TFont::SetHeight(int height) { describe(FHeight, height); }
void TFont::SetCharset(TFontCharset charset) { describe(FCharset, charset); }
void TFont::SetStyle(TFontStyles style) { describe(FStyle, style); }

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

const toolkit::FontFace& TFont::face(graphics::DeviceScale scale) const {
    if (scale == graphics::DeviceScale{}) return face();
    // There is one slot, so alternating between two scales looks the face up every time.
    if (!FScaledFace || FScaledFor != scale) {
        toolkit::FontKey k = key();
        // A height of -11 at per120 = 240 becomes -22; the sign survives, so it still means
        // character height.
        k.height = scale.toDevice(k.height);
        FScaledFace = &toolkit::TextEngine::instance().face(k);
        FScaledFor = scale;
    }
    return *FScaledFace;
}

void TFont::Assign(const TFont& other) {
    if (&other == this) return;
    FName = other.FName;
    FHeight = other.FHeight;
    FCharset = other.FCharset;
    FStyle = other.FStyle;
    FColor = other.FColor;
    // The cached faces match the description just copied; a null one is simply looked up on first
    // use.
    FFace = other.FFace;
    FScaledFace = other.FScaledFace;
    FScaledFor = other.FScaledFor;
}

namespace {

const toolkit::PropertySetter<TFont> kFontProperties[] = {
    {"Name", [](TFont& f, const toolkit::PropertyValue& v) { f.SetName(v.string()); }},
    {"Height", [](TFont& f, const toolkit::PropertyValue& v) { f.SetHeight(static_cast<int>(v.number(-1000, 1000))); }},
    {"Color", [](TFont& f, const toolkit::PropertyValue& v) { f.SetColor(v.color()); }},
    {"Charset", [](TFont& f, const toolkit::PropertyValue& v) {
         f.SetCharset(v.name<TFontCharset>({{"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                            {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET}}));
     }},
    {"Style", [](TFont& f, const toolkit::PropertyValue& v) {
         f.SetStyle(static_cast<TFontStyles>(v.set<TFontStyle>({{"fsBold", fsBold}, {"fsItalic", fsItalic}})));
     }},
};

} // namespace

bool TFont::SetProperty(std::string_view name, const toolkit::PropertyValue& value) {
    // The prefix is five characters long, so "Font.Height" is looked up as "Height", while a bare
    // "Height" is refused and stays the control's own property.
    return name.starts_with("Font.") && toolkit::setFromTable(kFontProperties, *this, name.substr(5), value);
}
