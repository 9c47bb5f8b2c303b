/*
 * Leaves all drawing to the OnPaint handler, which a window definition can set by name, and
 * presents the box to assistive technologies as a canvas.
 */
#include "toolkit/TPaintBox.h"

#include "toolkit/PropertyValue.h"

void TPaintBox::paint(graphics::Surface&, graphics::RectI) {
    // With no handler set, the form's background stays visible here.
    if (OnPaint) OnPaint(this);
}

namespace {

const toolkit::PropertySetter<TPaintBox> kPaintBoxProperties[] = {
    {"OnPaint", [](TPaintBox& p, const toolkit::PropertyValue& v) { p.OnPaint = v.notifyHandler(); }},
};

} // namespace

bool TPaintBox::SetProperty(std::string_view name, const toolkit::PropertyValue& value) {
    return toolkit::setFromTable(kPaintBoxProperties, *this, name, value) || TGraphicControl::SetProperty(name, value);
}

toolkit::AccessibleNode TPaintBox::describe(std::string id) const {
    toolkit::AccessibleNode node = TGraphicControl::describe(std::move(id));
    node.role = toolkit::AccessibleRole::Canvas;
    return node;
}
