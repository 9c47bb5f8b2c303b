/*
 * Draws a caption on its parent form and keeps its bounds fitted to that text. Setters mark the
 * measured size stale and invalidate; the form's paintInvalid then calls adjustSize before it
 * draws anything, and paint afterwards. Caption changes are also passed to the form, which tells
 * its accessibility observer.
 */
#include "toolkit/TLabel.h"

#include "graphics/Pixels.h"
#include "toolkit/PropertyValue.h"
#include "toolkit/TForm.h"

#include <algorithm>
#include <utility>

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {}

void TLabel::SetCaption(std::u16string caption) {
    // Invalidated before and after the change, because adjustSize may alter the bounds in between:
    // a shrinking caption must also repaint the area it leaves.
    Invalidate();
    const std::u16string before = std::exchange(FCaption, std::move(caption));
    FSizeStale = true;
    // Measuring needs the face; once some paint has loaded it, the new bounds are known now.
    // Before that the next paint measures (and so loads the font when it first draws).
    if (paintFont().isLoaded()) adjustSize();
    Invalidate();
    // Setting an equal caption still repaints but reports no text change.
    if (Parent() && before != FCaption) Parent()->controlTextChanged(*this, before);
}

void TLabel::SetAutoSize(bool autoSize) {
    FAutoSize = autoSize;
    FSizeStale = true;
    Invalidate();
}

void TLabel::SetTransparent(bool transparent) {
    FTransparent = transparent;
    Invalidate();
}

void TLabel::SetParentFont(bool parentFont) {
    TGraphicControl::SetParentFont(parentFont);
    FontChanged();
}

void TLabel::FontChanged() {
    FSizeStale = true;
    Invalidate();
}

graphics::RectI TLabel::adjustSize() {
    // The flag stays set while there is no parent or AutoSize is off, so the measurement is still
    // made once both allow it.
    if (!FSizeStale || !FAutoSize || !Parent()) return {};
    FSizeStale = false;
    const graphics::SizeI size = paintFont().face().measure(FCaption);
    const graphics::RectI before = BoundsRect();
    // The top-left corner stays put: bounds of 50x13 at (10, 20) with text measuring 80x13 become
    // 80x13 at (10, 20), and the union returned covers both.
    const graphics::RectI after{before.x, before.y, std::max(size.width, 0), std::max(size.height, 0)};
    if (after == before) return {};
    setBoundsQuietly(after);
    return before.united(after);
}

// Measured in logical pixels with the face at its own size, drawn with the same font at the
// device scale's pixel size from the device pixel of its top-left.
void TLabel::paint(graphics::Surface& surface, graphics::RectI clip) {
    const TFont& font = paintFont();
    const graphics::DeviceScale scale = Parent() ? Parent()->DeviceScale() : graphics::DeviceScale{};
    // Without its own fill, the text goes over what the form and earlier controls have already
    // painted there.
    if (!FTransparent && !(Parent() && Parent()->Themed())) {
        const graphics::ARGB background = ColorToARGB(Parent() ? Parent()->Color() : clBtnFace);
        graphics::fillRect(surface, clip, background);
    }
    // Placed from the label's corner rather than from the clip, so a partial repaint puts the text
    // in the same place.
    if (!FCaption.empty())
        font.face(scale).draw(surface, clip, {scale.toDevice(Left()), scale.toDevice(Top())}, FCaption,
                              ColorToARGB(font.Color()));
}

namespace {

const toolkit::PropertySetter<TLabel> kLabelProperties[] = {
    {"Caption", [](TLabel& l, const toolkit::PropertyValue& v) { l.SetCaption(v.utf16()); }},
    {"AutoSize", [](TLabel& l, const toolkit::PropertyValue& v) { l.SetAutoSize(v.boolean()); }},
    {"Transparent", [](TLabel& l, const toolkit::PropertyValue& v) { l.SetTransparent(v.boolean()); }},
    {"FocusControl", [](TLabel& l, const toolkit::PropertyValue& v) { l.SetFocusControl(v.identifier()); }},
};

} // namespace

bool TLabel::SetProperty(std::string_view name, const toolkit::PropertyValue& value) {
    if (toolkit::setFromTable(kLabelProperties, *this, name, value)) return true;
    if (!TGraphicControl::SetProperty(name, value)) return false;
    // Reached only once the base class has accepted the font property, so the new measurement uses
    // the new value.
    if (name.starts_with("Font.")) FontChanged();
    return true;
}

toolkit::AccessibleNode TLabel::describe(std::string id) const {
    toolkit::AccessibleNode node = TGraphicControl::describe(std::move(id));
    node.role = toolkit::AccessibleRole::Label;
    node.text = toolkit::codePoints(std::u16string_view(FCaption));
    node.name = toolkit::utf8(*node.text);
    return node;
}
