#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"

#include <string>
#include <vector>

namespace toolkit {

class FontFace;

// The look of the toolkit's standard error message box, the same on every window system:
// the message (UTF-8, lines split at '\n', invalid bytes shown as replacement characters)
// above a centred OK button, laid out once for the message. size() and button() are logical
// pixels of the box's client area; at a device scale backends make a window of that size in
// device pixels (DeviceScale::toDevice), which paint() fills as the scene is drawn: every
// rectangle scaled, the text from the same font at the scaled pixel size.
class MessageBoxView {
public:
    explicit MessageBoxView(const std::string& message);

    [[nodiscard]] graphics::SizeI size() const { return size_; }
    [[nodiscard]] graphics::RectI button() const { return button_; }
    // The whole box into `surface` (device pixels at `scale`), the button drawn pressed or not.
    void paint(graphics::Surface& surface, bool pressed, graphics::DeviceScale scale = {}) const;
    // Whether the device pixel `device` is one the button is drawn on at `scale`.
    [[nodiscard]] bool onButton(graphics::PointI device, graphics::DeviceScale scale = {}) const {
        return scale.toDevice(button_).contains(device);
    }

private:
    const FontFace& font_;
    std::vector<std::u16string> lines_;
    int lineHeight_ = 1;
    graphics::SizeI size_;
    graphics::RectI button_;
};

} // namespace toolkit
