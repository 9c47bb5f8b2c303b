/*
 * Keeps a control's place, visibility and font choice, and tells its parent form what to repaint
 * or lay out again when they change. Setters return early when nothing changes; otherwise they go
 * through the form's Invalidate and Realign, and without a parent they only store the value.
 * Properties from a window definition run through a table that calls the same setters, with the
 * font as the fallback.
 */
#include "toolkit/TControl.h"

#include "toolkit/PropertyValue.h"
#include "toolkit/TForm.h"

#include <algorithm>

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    // The form holds a plain pointer to the control, which must not outlive it.
    if (FParent) FParent->removeControl(this);
}

void TControl::SetParent(TForm* parent) {
    if (parent == FParent) return;
    if (FParent) {
        // Must come before FParent changes, since the old form has to repaint the place the
        // control leaves.
        Invalidate();
        FParent->removeControl(this);
    }
    FParent = parent;
    if (FParent) {
        FParent->insertControl(this);
        // Aligned first, so that the Invalidate below covers the final bounds.
        if (FAlign != TAlign::alNone) FParent->Realign();
        Invalidate();
    }
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // A size of -5 by 30 is stored as 0 by 30.
    const graphics::RectI next{left, top, std::max(width, 0), std::max(height, 0)};
    if (next == FBounds) return;
    // Called on both sides of the assignment, because Invalidate reads FBounds: first the old
    // place, then the new one.
    Invalidate();
    FBounds = next;
    Invalidate();
    if (FParent && FAlign != TAlign::alNone) FParent->Realign();
}

void TControl::SetAlign(TAlign align) {
    if (align == FAlign) return;
    FAlign = align;
    if (FParent) FParent->Realign();
}

void TControl::SetVisible(bool visible) {
    if (visible == FVisible) return;
    FVisible = visible;
    // Goes to the form directly: Invalidate() does nothing once FVisible is false, and a control
    // just hidden would stay on the screen.
    if (FParent) FParent->Invalidate(FBounds);
}

const TFont& TControl::paintFont() const {
    // A control that follows its parent's font but has no parent yet falls back to its own.
    return FParentFont && FParent ? FParent->paintFont() : FFont;
}

void TControl::SetParentFont(bool parentFont) {
    if (parentFont == FParentFont) return;
    FParentFont = parentFont;
    Invalidate();
}

void TControl::Invalidate() {
    if (FParent && FVisible) FParent->Invalidate(FBounds);
}

void TControl::paint(graphics::Surface&, graphics::RectI) {}

void TControl::mouseMove(TShiftState shift, int x, int y) {
    if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

namespace {

const toolkit::PropertySetter<TControl> kControlProperties[] = {
    {"Left", [](TControl& c, const toolkit::PropertyValue& v) { c.SetLeft(v.coordinate()); }},
    {"Top", [](TControl& c, const toolkit::PropertyValue& v) { c.SetTop(v.coordinate()); }},
    {"Width", [](TControl& c, const toolkit::PropertyValue& v) { c.SetWidth(v.extent()); }},
    {"Height", [](TControl& c, const toolkit::PropertyValue& v) { c.SetHeight(v.extent()); }},
    {"Visible", [](TControl& c, const toolkit::PropertyValue& v) { c.SetVisible(v.boolean()); }},
    {"Align", [](TControl& c, const toolkit::PropertyValue& v) {
         c.SetAlign(v.name<TAlign>({{"alNone", TAlign::alNone}, {"alTop", TAlign::alTop},
                                    {"alBottom", TAlign::alBottom}, {"alClient", TAlign::alClient}}));
     }},
    {"ParentFont", [](TControl& c, const toolkit::PropertyValue& v) { c.SetParentFont(v.boolean()); }},
    {"OnMouseMove", [](TControl& c, const toolkit::PropertyValue& v) { c.OnMouseMove = v.mouseMoveHandler(); }},
};

} // namespace

bool TControl::SetProperty(std::string_view name, const toolkit::PropertyValue& value) {
    // The control's own names are tried first; what neither the table nor the font knows returns
    // false.
    if (toolkit::setFromTable(kControlProperties, *this, name, value)) return true;
    if (!FFont.SetProperty(name, value)) return false;
    // A font of its own: the control stops following its parent's.
    SetParentFont(false);
    return true;
}

toolkit::AccessibleNode TControl::describe(std::string id) const {
    toolkit::AccessibleNode node;
    node.id = std::move(id);
    node.bounds = FBounds;
    // Enabled is reported even for a hidden control, which lacks only the visible and showing
    // bits.
    node.states = toolkit::kAccessibleEnabled;
    if (FVisible) node.states |= toolkit::kAccessibleVisible | toolkit::kAccessibleShowing;
    if (accessibleFocusable()) node.states |= toolkit::kAccessibleFocusable;
    return node;
}
