#pragma once

#include "toolkit/TControl.h"

// A rectangle that its OnPaint handler paints, each time the form repaints where it lies.
// The handler draws through a canvas of its choosing (commonly the form's).
class TPaintBox final : public TGraphicControl {
public:
    using TGraphicControl::TGraphicControl;
    std::string_view ClassName() const override { return "TPaintBox"; }

    TNotifyEvent OnPaint;

    bool SetProperty(std::string_view name, const toolkit::PropertyValue& value) override;

    void paint(graphics::Surface& surface, graphics::RectI clip) override;
    [[nodiscard]] toolkit::AccessibleNode describe(std::string id) const override;
    // What the pointer reports on is heard through it while its window is active.
    [[nodiscard]] bool accessibleFocusable() const override { return true; }
};
