#pragma once

#include "toolkit/TControl.h"

#include <string>

// One line of UTF-16 text at the control's top-left, in the font's colour. With AutoSize (on
// by default) its size follows the text: the width of the line and the font's line height,
// brought up to date when the font is first needed and after each change. It fills its
// bounds with the parent's colour first, except when Transparent or when the parent has the
// themed look, where it draws no background of its own.
class TLabel final : public TGraphicControl {
public:
    explicit TLabel(TComponent* owner);
    std::string_view ClassName() const override { return "TLabel"; }

    [[nodiscard]] const std::u16string& Caption() const { return FCaption; }
    // Repaints the old and the new bounds; a different text is reported to the form.
    void SetCaption(std::u16string caption);
    [[nodiscard]] bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool autoSize);
    [[nodiscard]] bool Transparent() const { return FTransparent; }
    void SetTransparent(bool transparent);
    // The name of the control this label labels, for assistive technologies: they hear the
    // label's caption as that control's label and description (empty: none).
    [[nodiscard]] const std::string& FocusControl() const { return FFocusControl; }
    void SetFocusControl(std::string name) { FFocusControl = std::move(name); }
    void SetParentFont(bool parentFont) override;
    // Call after changing Font() so that the size follows it.
    void FontChanged();
    bool SetProperty(std::string_view name, const toolkit::PropertyValue& value) override;

    void paint(graphics::Surface& surface, graphics::RectI clip) override;
    [[nodiscard]] toolkit::AccessibleNode describe(std::string id) const override;
    graphics::RectI adjustSize() override;

private:
    std::u16string FCaption;
    std::string FFocusControl;
    bool FAutoSize = true;
    bool FTransparent = false;
    bool FSizeStale = true;   // the text or font changed since the size was last measured
};
