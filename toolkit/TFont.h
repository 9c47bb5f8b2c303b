#pragma once

#include "graphics/Geometry.h"
#include "toolkit/TColor.h"
#include "toolkit/TextEngine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace toolkit {
class PropertyValue;
}

enum TFontCharset : std::uint8_t { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128 };

enum TFontStyle : std::uint8_t { fsBold = 1u << 0, fsItalic = 1u << 1 };
using TFontStyles = std::uint8_t;

// A font description (family name in UTF-8, height, charset, style) and its colour. The face
// is not looked up when the description is set but when something first draws or measures
// with it; changing the description forgets the face so the next use finds the new one.
class TFont {
public:
    [[nodiscard]] const std::string& Name() const { return FName; }
    void SetName(std::string name);
    // Negative: character (em) height in pixels; positive: cell height.
    [[nodiscard]] int Height() const { return FHeight; }
    void SetHeight(int height);
    [[nodiscard]] TFontCharset Charset() const { return FCharset; }
    void SetCharset(TFontCharset charset);
    [[nodiscard]] TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles style);
    [[nodiscard]] TColor Color() const { return FColor; }
    void SetColor(TColor color) { FColor = color; }

    // Loads the face on first use (fontconfig and FreeType through the text engine).
    [[nodiscard]] const toolkit::FontFace& face() const;
    // The same font for drawing at a device scale: its pixel size times the scale, found as
    // the face itself is (a scalable font matches the same file at any size).
    [[nodiscard]] const toolkit::FontFace& face(graphics::DeviceScale scale) const;
    [[nodiscard]] bool isLoaded() const { return FFace != nullptr; }
    [[nodiscard]] toolkit::FontKey key() const;

    void Assign(const TFont& other);

    // A window definition's "Font.Name", "Font.Height", ...; false for any other name.
    bool SetProperty(std::string_view name, const toolkit::PropertyValue& value);

private:
    // Sets one field of the description, forgetting the faces found for the old one.
    template <class T>
    void describe(T& field, T value);

    std::string FName = "Tahoma";
    int FHeight = -11;
    TFontCharset FCharset = DEFAULT_CHARSET;
    TFontStyles FStyle = 0;
    TColor FColor = clWindowText;
    mutable const toolkit::FontFace* FFace = nullptr;
    mutable const toolkit::FontFace* FScaledFace = nullptr;   // at FScaledFor
    mutable graphics::DeviceScale FScaledFor;
};
