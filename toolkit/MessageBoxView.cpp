/*
 * Lays out an error box once in logical pixels and paints it at whatever device scale is asked.
 * The constructor splits the message, measures it in the unscaled font and fixes the box size and
 * the button's place. paint() changes none of that: it scales the stored positions and draws with
 * a font of the matching pixel size.
 */
#include "toolkit/MessageBoxView.h"

#include "graphics/Pixels.h"
#include "toolkit/TColor.h"
#include "toolkit/TextEngine.h"
#include "toolkit/Utf8.h"

#include <algorithm>
#include <string_view>

namespace toolkit {
namespace {

constexpr graphics::ARGB kFace = ColorToARGB(clBtnFace);
constexpr graphics::ARGB kText = 0xFF000000;
constexpr graphics::ARGB kButtonFace = 0xFFE1E1E1;
constexpr graphics::ARGB kButtonFacePressed = 0xFFCCE4F7;
constexpr graphics::ARGB kButtonBorder = 0xFFADADAD;
constexpr graphics::ARGB kButtonBorderPressed = 0xFF005499;
constexpr int kMargin = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMinWidth = 200;
constexpr int kMaxWidth = 900;

// The result has at least one line: empty text gives one empty line, and "a\n" gives "a" and an
// empty line.
std::vector<std::u16string> splitLines(const std::string& text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(utf8ToUtf16Lenient(std::string_view(text).substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// `r` (logical) filled with `face` inside a border one logical pixel wide, at `scale`: the
// border is what lies between the two rectangles' device rectangles.
void framedRect(graphics::Surface& s, graphics::RectI r, graphics::ARGB border, graphics::ARGB face,
                graphics::DeviceScale scale) {
    graphics::fillRect(s, scale.toDevice(r), border);
    // Painted second, over the middle of the border colour: a 75 by 23 button leaves a 73 by 21
    // face.
    graphics::fillRect(s, scale.toDevice(graphics::RectI{r.x + 1, r.y + 1, r.width - 2, r.height - 2}), face);
}

const FontKey kFont{"Liberation Sans", -12};

} // namespace

MessageBoxView::MessageBoxView(const std::string& message)
    : font_(TextEngine::instance().face(kFont)), lines_(splitLines(message)) {
    int textWidth = 0;
    for (const auto& line : lines_) textWidth = std::max(textWidth, font_.measure(line).width);
    lineHeight_ = std::max(font_.lineHeight(), 1);
    // Text 120 wide needs 148 with its margins and is raised to 200; text 1000 wide needs 1028 and
    // is held to 900.
    const int width = std::clamp(textWidth + 2 * kMargin, kMinWidth, kMaxWidth);
    const int textHeight = lineHeight_ * static_cast<int>(lines_.size());
    const int height = kMargin + textHeight + kMargin + kButtonHeight + kMargin;
    size_ = {width, height};
    button_ = {(width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight};
}

void MessageBoxView::paint(graphics::Surface& surface, bool pressed, graphics::DeviceScale scale) const {
    FontKey key = kFont;
    key.height = scale.toDevice(key.height);
    const FontFace& font = scale == graphics::DeviceScale{} ? font_ : TextEngine::instance().face(key);
    graphics::fillRect(surface, surface.bounds(), kFace);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // Line tops come from the logical layout and are scaled afterwards, so the rows stay where
        // the constructor placed them even if the scaled font has a slightly different line
        // height.
        const int top = kMargin + lineHeight_ * static_cast<int>(i);
        font.draw(surface, surface.bounds(), {scale.toDevice(kMargin), scale.toDevice(top)}, lines_[i], kText);
    }
    framedRect(surface, button_, pressed ? kButtonBorderPressed : kButtonBorder,
               pressed ? kButtonFacePressed : kButtonFace, scale);
    const graphics::RectI button = scale.toDevice(button_);
    const std::u16string ok = u"OK";
    const graphics::SizeI okSize = font.measure(ok);
    // Centred in device pixels with the scaled font's own measure, and clipped to the button.
    font.draw(surface, button, {button.x + (button.width - okSize.width) / 2, button.y + (button.height - okSize.height) / 2},
              ok, kText);
}

} // namespace toolkit
