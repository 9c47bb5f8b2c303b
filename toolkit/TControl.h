#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/AccessibleNode.h"
#include "toolkit/Event.h"
#include "toolkit/TComponent.h"
#include "toolkit/TFont.h"

#include <functional>

class TForm;

// The held modifier keys and mouse buttons of a pointer event.
class TShiftState {
public:
    constexpr TShiftState() = default;
    constexpr explicit TShiftState(toolkit::ShiftBits bits) : FBits(bits) {}
    [[nodiscard]] constexpr bool contains(toolkit::ShiftFlag flag) const { return (FBits & flag) != 0; }
    friend constexpr bool operator==(TShiftState, TShiftState) = default;

private:
    toolkit::ShiftBits FBits = 0;
};

enum class TAlign { alNone, alTop, alBottom, alClient };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// A control placed on a form, in the form's client coordinates (Left, Top, Width, Height).
// It has no window of its own: the form paints it, in definition order, where its bounds meet
// the area being repainted, and routes pointer events to it in its own coordinates.
// Changing the bounds repaints the old and the new place. Without a parent nothing is painted.
class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    [[nodiscard]] TForm* Parent() const { return FParent; }
    void SetParent(TForm* parent);

    [[nodiscard]] int Left() const { return FBounds.x; }
    [[nodiscard]] int Top() const { return FBounds.y; }
    [[nodiscard]] int Width() const { return FBounds.width; }
    [[nodiscard]] int Height() const { return FBounds.height; }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    // Negative sizes are taken as zero.
    virtual void SetBounds(int left, int top, int width, int height);
    [[nodiscard]] graphics::RectI BoundsRect() const { return FBounds; }

    [[nodiscard]] TAlign Align() const { return FAlign; }
    void SetAlign(TAlign align);
    [[nodiscard]] bool Visible() const { return FVisible; }
    void SetVisible(bool visible);

    // The control's own font; while ParentFont is set it draws with its parent's instead.
    // The window definition clears ParentFont when it sets a font property.
    [[nodiscard]] TFont* Font() { return &FFont; }
    [[nodiscard]] const TFont& paintFont() const;
    [[nodiscard]] bool ParentFont() const { return FParentFont; }
    virtual void SetParentFont(bool parentFont);

    TMouseMoveEvent OnMouseMove;

    bool SetProperty(std::string_view name, const toolkit::PropertyValue& value) override;

    // Repaints the control's bounds at the next paint.
    void Invalidate();

    // For the form. paint() draws within `clip` on `surface`, both in device pixels at the
    // parent's device scale (client pixels at scale 1).
    virtual void paint(graphics::Surface& surface, graphics::RectI clip);
    virtual void mouseMove(TShiftState shift, int x, int y);
    // Brings the bounds up to date with the content (a label's automatic size); the form calls
    // it before painting. Returns the area that changed (old and new bounds) or empty.
    virtual graphics::RectI adjustSize() { return {}; }
    // The control as assistive technologies see it, with `id` as its node's: a filler of its
    // bounds unless the control has more to say. Children are the form's to fill in.
    [[nodiscard]] virtual toolkit::AccessibleNode describe(std::string id) const;
    // Whether assistive technologies may take this control for where the window's input goes
    // (it need not handle keys).
    [[nodiscard]] virtual bool accessibleFocusable() const { return false; }
    // Does action `index` of those describe() lists, for an assistive technology; false if
    // there is no such action.
    virtual bool doAccessibleAction(int index) { (void)index; return false; }

protected:
    // Sets the bounds without invalidating or realigning (layout and automatic size).
    void setBoundsQuietly(graphics::RectI bounds) { FBounds = bounds; }

private:
    friend class TForm;
    TForm* FParent = nullptr;
    graphics::RectI FBounds;
    TAlign FAlign = TAlign::alNone;
    bool FVisible = true;
    bool FParentFont = true;
    TFont FFont;
};

// A control without a window handle of its own; every control of this toolkit is one.
class TGraphicControl : public TControl {
public:
    using TControl::TControl;
};
