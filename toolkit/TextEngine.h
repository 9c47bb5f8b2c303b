#pragma once

#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <memory>
#include <string>
#include <string_view>

// Text through fontconfig and FreeType. Faces are found and loaded when first asked for,
// glyphs rasterised once per face and cached. One thread only, like the rest of the toolkit
// (startLoading's thread only builds the engine before anyone else can reach it).
namespace toolkit {

enum class FontCharset { Default, Ansi, ShiftJis };

struct FontKey {
    std::string family;          // UTF-8, as the window definition names it
    int height = -13;            // < 0: character (em) height in pixels; > 0: cell height
    FontCharset charset = FontCharset::Default;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const FontKey&, const FontKey&) = default;
};

class FontFace {
public:
    virtual ~FontFace() = default;
    // Advance width and line height (ascent + descent) of one line of text.
    [[nodiscard]] virtual graphics::SizeI measure(std::u16string_view text) const = 0;
    [[nodiscard]] virtual int ascent() const = 0;
    [[nodiscard]] virtual int lineHeight() const = 0;
    // Draws one line with its top-left at `topLeft` (surface pixels), blending glyph
    // coverage in `color`, touching only pixels inside `clip`.
    virtual void draw(graphics::Surface& surface, graphics::RectI clip, graphics::PointI topLeft,
                      std::u16string_view text, graphics::ARGB color) const = 0;
    // The file and family fontconfig chose, for diagnostics and tests.
    [[nodiscard]] virtual const std::string& fileName() const = 0;
    [[nodiscard]] virtual const std::string& familyName() const = 0;
};

class TextEngine {
public:
    // The process's engine; fontconfig and FreeType start on the first call.
    static TextEngine& instance();
    // Starts fontconfig and FreeType on a thread of their own: reading fontconfig's
    // configuration and caches takes milliseconds, which then pass while the program opens
    // its window. instance() waits for them. Does nothing once started or loaded, nor under a
    // descriptor limit too tight to share with the window system.
    static void startLoading();
    // What the engine's lines on stderr begin with: the program's name. Set before
    // startLoading or instance().
    static void setProgramName(std::string name);
    virtual ~TextEngine() = default;
    // Never null: a missing family falls back to fontconfig's substitute or best match.
    // The face lives as long as the engine.
    [[nodiscard]] virtual const FontFace& face(const FontKey& key) = 0;
};

} // namespace toolkit
