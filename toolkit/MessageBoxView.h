#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <string>
#include <vector>

namespace toolkit {

class FontFace;

// The look of the toolkit's standard error message box, the same on every window system:
// the message (UTF-8, lines split at '\n', invalid bytes shown as replacement characters)
// above a centred OK button, laid out once for the message. Coordinates are the box's
// client area; backends make a window of size() and present what paint() draws.
class MessageBoxView {
public:
    explicit MessageBoxView(const std::string& message);

    [[nodiscard]] graphics::SizeI size() const { return size_; }
    [[nodiscard]] graphics::RectI button() const { return button_; }
    // The whole box, the button drawn pressed or not.
    void paint(graphics::Surface& surface, bool pressed) const;

private:
    const FontFace& font_;
    std::vector<std::u16string> lines_;
    int lineHeight_ = 1;
    graphics::SizeI size_;
    graphics::RectI button_;
};

} // namespace toolkit
