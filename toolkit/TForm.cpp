#include "toolkit/TForm.h"

#include "toolkit/PropertyValue.h"
#include "toolkit/TLabel.h"
#include "toolkit/TPublisher.h"
#include "toolkit/WindowDefinition.h"
#include "toolkit/WindowMemoryError.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

TForm::TForm(TComponent* owner) : TComponent(owner) {
    // A handler that draws between paints draws into the frame the next paint shows.
    FCanvas.setFrameSource([this]() -> toolkit::Frame* { return FFrameSource ? FFrameSource(FClientSize) : nullptr; });
}

// The controls unparent themselves while they are destroyed, so they must go while the
// control list still exists.
TForm::~TForm() { DestroyComponents(); }

void TForm::SetColor(TColor color) {
    FColor = color;
    Invalidate();
}

TControl* TForm::Controls(int index) const {
    if (index < 0 || index >= ControlCount()) return nullptr;
    return FControls[static_cast<std::size_t>(index)];
}

void TForm::Invalidate(graphics::RectI area) {
    FInvalid = FInvalid.united(area.intersected(ClientRect()));
}

void TForm::publish(TPublisher&) {}

void TForm::loadDefinition() {
    const Definition d = definition();
    // An empty text is a definition too, and a faulty one: only a form that names none has none.
    if (!d.name.empty() || !d.text.empty()) toolkit::applyWindowDefinition(*this, d.name, d.text);
}

toolkit::WindowOptions TForm::windowOptions() const {
    toolkit::WindowOptions o;
    o.title = FCaption;
    o.clientSize = FClientSize;
    o.designPosition = FPosition;
    o.background = ColorToARGB(FColor);
    // Only the main form is ever shown, and the main form centres on the screen.
    o.placement = FPlacement == TPosition::poDesigned ? toolkit::WindowPlacement::Design
                                                       : toolkit::WindowPlacement::CentreOnScreen;
    o.resizable = FBorderStyle == TBorderStyle::bsSizeable;
    const bool framed = FBorderStyle == TBorderStyle::bsSizeable || FBorderStyle == TBorderStyle::bsSingle;
    const bool systemMenu = (FBorderIcons & biSystemMenu) != 0;
    o.closeButton = FBorderStyle != TBorderStyle::bsNone && systemMenu;
    o.minimizeButton = framed && systemMenu && (FBorderIcons & biMinimize) != 0;
    o.maximizeButton = framed && systemMenu && (FBorderIcons & biMaximize) != 0;
    return o;
}

TControl* TForm::ControlAtPos(graphics::PointI position) const {
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        if ((*it)->Visible() && (*it)->BoundsRect().contains(position)) return *it;
    return nullptr;
}

void TForm::pointerMoved(graphics::PointI position, toolkit::ShiftBits shift, std::optional<graphics::PointI> device) {
    // Told nothing finer, the pointer is at the centre of its logical pixel.
    const auto centre = [this](int v) {
        return static_cast<int>(std::floor((v + 0.5) * FDeviceScale.per120 / 120.0));
    };
    FPointerDevice = device.value_or(graphics::PointI{centre(position.x), centre(position.y)});
    // While a button is held the control it went down on keeps the pointer, even outside
    // its bounds, with the coordinates left unclamped; pressed on no control, the form keeps it.
    TControl* target = FHeldButtons != 0 ? FCapture : ControlAtPos(position);
    if (target) target->mouseMove(TShiftState(shift), position.x - target->Left(), position.y - target->Top());
}

void TForm::buttonChanged(graphics::PointI position, toolkit::MouseButton button, bool pressed) {
    const toolkit::ShiftBits bit = button == toolkit::MouseButton::Left    ? toolkit::ssLeft
                                   : button == toolkit::MouseButton::Right ? toolkit::ssRight
                                                                           : toolkit::ssMiddle;
    if (pressed) {
        if (FHeldButtons == 0) FCapture = ControlAtPos(position);
        FHeldButtons |= bit;
    } else {
        FHeldButtons &= ~bit;
        if (FHeldButtons == 0) FCapture = nullptr;
    }
}

void TForm::resizeClient(graphics::SizeI size) {
    // A backend tells no larger size than it can draw, at a lower scale where it must (Wayland,
    // the compositor scaling it up): only what no scale can draw is cut here, so that the frame
    // is never drawn smaller than the size the window is shown at.
    const int most = graphics::largestFittingSide(graphics::DeviceScale{graphics::DeviceScale::kMinPer120});
    size.width = std::clamp(size.width, 0, most);
    size.height = std::clamp(size.height, 0, most);
    if (size == FClientSize) return;
    // The frame first: when its pixels cannot be had the form keeps its old size, and goes
    // on painting there until a size it can afford comes.
    try {
        if (FFrameSource) (void)FFrameSource(size);
    } catch (const toolkit::FrameTooLarge&) {
        throw toolkit::WindowMemoryError(size, true);
    } catch (const std::bad_alloc&) {
        throw toolkit::WindowMemoryError(size);
    }
    FClientSize = size;
    Realign();
    Invalidate();
}

void TForm::Realign() {
    graphics::RectI rest = ClientRect();
    for (TControl* c : FControls) {
        graphics::RectI r = c->BoundsRect();
        switch (c->Align()) {
        case TAlign::alNone: continue;
        case TAlign::alTop:
            r = {rest.x, rest.y, rest.width, r.height};
            rest.y += r.height;
            rest.height -= r.height;
            break;
        case TAlign::alBottom:
            r = {rest.x, rest.bottom() - r.height, rest.width, r.height};
            rest.height -= r.height;
            break;
        case TAlign::alClient:
            r = {rest.x, rest.y, std::max(rest.width, 0), std::max(rest.height, 0)};
            break;
        }
        if (r == c->BoundsRect()) continue;
        c->Invalidate();
        c->setBoundsQuietly(r);
        c->Invalidate();
    }
}

graphics::RectI TForm::paintInvalid(toolkit::Frame& frame, std::vector<std::string>& failures) {
    graphics::Surface& pixels = frame.pixels;
    if (frame.scale != FDeviceScale) {
        FDeviceScale = frame.scale;
        Invalidate();
    }
    const graphics::DeviceScale scale = FDeviceScale;
    const graphics::RectI client = scale.toDevice(ClientRect()).intersected(pixels.bounds());
    // Drawing through the canvas outside a paint (from another handler) is shown as well.
    const graphics::RectI presented = FCanvas.takeReach().intersected(client);

    // Sizes follow their content before anything is drawn, so the area covers where they move.
    graphics::RectI invalid = FInvalid;
    FInvalid = {};
    for (TControl* c : FControls)
        if (c->Visible()) invalid = invalid.united(c->adjustSize());
    // From here on in device pixels: every device pixel the logical area touches.
    graphics::RectI damage = scale.toDevice(invalid).intersected(client);
    if (damage.isEmpty()) return presented;

    // The background is owed rather than written: a paint handler that clears the whole area
    // (the common case) overwrites it unread, and the frame then takes its pixels only once.
    FCanvas.beginPaint(frame);
    FCanvas.beginOwnPaint(damage);
    pixels.deferFill(damage, ColorToARGB(FColor));
    FCanvas.endOwnPaint();

    for (TControl* c : FControls) {
        if (!c->Visible()) continue;
        const graphics::RectI area = scale.toDevice(c->BoundsRect()).intersected(damage);
        if (area.isEmpty()) continue;
        try {
            c->paint(pixels, area);
        } catch (const std::exception& e) {
            failures.emplace_back(e.what());
        } catch (...) {
            failures.emplace_back("unknown failure in a paint handler");
        }
        // What the handler drew through the form's canvas, beyond its own bounds, is part of
        // this repaint: the controls after it paint over it again where they meet it.
        damage = damage.united(FCanvas.takeReach().intersected(client));
    }
    FCanvas.endPaint();
    pixels.settle();
    return damage.united(presented);
}

void TForm::DoDestroy() {
    if (FDestroyed) return;
    FDestroyed = true;
    if (OnDestroy) OnDestroy(this);
}

void TForm::insertControl(TControl* control) { FControls.push_back(control); }

void TForm::removeControl(TControl* control) {
    std::erase(FControls, control);
    if (FCapture == control) {
        FCapture = nullptr;
        FHeldButtons = 0;
    }
}

namespace {

const toolkit::PropertySetter<TForm> kFormProperties[] = {
    {"Caption", [](TForm& f, const toolkit::PropertyValue& v) { f.SetCaption(v.string()); }},
    {"ClientWidth", [](TForm& f, const toolkit::PropertyValue& v) { f.SetClientWidth(v.extent()); }},
    {"ClientHeight", [](TForm& f, const toolkit::PropertyValue& v) { f.SetClientHeight(v.extent()); }},
    {"Left", [](TForm& f, const toolkit::PropertyValue& v) { f.SetLeft(v.coordinate()); }},
    {"Top", [](TForm& f, const toolkit::PropertyValue& v) { f.SetTop(v.coordinate()); }},
    {"Position", [](TForm& f, const toolkit::PropertyValue& v) {
         f.SetPosition(v.name<TPosition>({{"poDesigned", TPosition::poDesigned}, {"poScreenCenter", TPosition::poScreenCenter},
                                          {"poMainFormCenter", TPosition::poMainFormCenter}}));
     }},
    {"BorderStyle", [](TForm& f, const toolkit::PropertyValue& v) {
         f.SetBorderStyle(v.name<TBorderStyle>({{"bsNone", TBorderStyle::bsNone}, {"bsSingle", TBorderStyle::bsSingle},
                                                {"bsSizeable", TBorderStyle::bsSizeable}, {"bsDialog", TBorderStyle::bsDialog}}));
     }},
    {"BorderIcons", [](TForm& f, const toolkit::PropertyValue& v) {
         f.SetBorderIcons(static_cast<TBorderIcons>(v.set<TBorderIcon>({{"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize},
                                                                        {"biMaximize", biMaximize}, {"biHelp", biHelp}})));
     }},
    {"Color", [](TForm& f, const toolkit::PropertyValue& v) { f.SetColor(v.color()); }},
    {"Scaled", [](TForm& f, const toolkit::PropertyValue& v) { f.SetScaled(v.boolean()); }},
    {"OnDestroy", [](TForm& f, const toolkit::PropertyValue& v) { f.OnDestroy = v.notifyHandler(); }},
};

} // namespace

bool TForm::SetProperty(std::string_view name, const toolkit::PropertyValue& value) {
    return toolkit::setFromTable(kFormProperties, *this, name, value) || FFont.SetProperty(name, value);
}

std::string TForm::accessibleId(std::size_t index) const {
    const std::string& name = FControls[index]->Name();
    bool taken = name.empty() || name == Name();
    for (std::size_t i = 0; i < index && !taken; ++i) taken = FControls[i]->Name() == name;
    return taken ? "Control" + std::to_string(index) : name;
}

std::vector<toolkit::AccessibleNode> TForm::accessibleNodes() const {
    std::vector<toolkit::AccessibleNode> nodes(1);
    toolkit::AccessibleNode& frame = nodes.front();
    frame.id = Name().empty() ? "Form" : Name();
    frame.role = toolkit::AccessibleRole::Frame;
    frame.name = FCaption;
    frame.bounds = ClientRect();
    frame.states = toolkit::kAccessibleVisible | toolkit::kAccessibleShowing | toolkit::kAccessibleEnabled;
    if (FActive) frame.states |= toolkit::kAccessibleActive;
    if (FBorderStyle == TBorderStyle::bsSizeable) frame.states |= toolkit::kAccessibleResizable;
    nodes.reserve(FControls.size() + 1);
    for (std::size_t i = 0; i < FControls.size(); ++i) {
        nodes.push_back(FControls[i]->describe(accessibleId(i)));
        nodes.front().children.push_back(nodes.back().id);
    }
    // The active window's focus is on its first visible focusable control.
    if (FActive) {
        for (std::size_t i = 1; i < nodes.size(); ++i) {
            constexpr auto kTakes = toolkit::kAccessibleFocusable | toolkit::kAccessibleVisible;
            if ((nodes[i].states & kTakes) == kTakes) {
                nodes[i].states |= toolkit::kAccessibleFocused;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < FControls.size(); ++i) {
        const TControl* labelled = labelledBy(*FControls[i]);
        if (labelled == nullptr) continue;
        toolkit::AccessibleNode& label = nodes[i + 1];
        toolkit::AccessibleNode& target = nodes[static_cast<std::size_t>(indexOf(*labelled)) + 1];
        if (labelOf(*labelled) != FControls[i]) continue;
        label.labelFor = target.id;
        target.labelledBy = label.id;
        target.description = label.name;
    }
    return nodes;
}

const TControl* TForm::labelledBy(const TControl& label) const {
    const auto* l = dynamic_cast<const TLabel*>(&label);
    if (l == nullptr || l->FocusControl().empty()) return nullptr;
    for (const TControl* c : FControls)
        if (c != &label && c->Name() == l->FocusControl()) return c;
    return nullptr;
}

const TControl* TForm::labelOf(const TControl& control) const {
    // A control with several labels is labelled by the first.
    for (const TControl* c : FControls)
        if (labelledBy(*c) == &control) return c;
    return nullptr;
}

int TForm::indexOf(const TControl& control) const {
    const auto it = std::find(FControls.begin(), FControls.end(), &control);
    return it == FControls.end() ? -1 : static_cast<int>(it - FControls.begin());
}

void TForm::SetActive(bool active) {
    if (active == FActive) return;
    FActive = active;
    if (FAccessibleObserver && (!FAccessibleWanted || FAccessibleWanted())) FAccessibleObserver(toolkit::StatesChanged{});
}

bool TForm::doAccessibleAction(std::string_view id, int index) {
    for (std::size_t i = 0; i < FControls.size(); ++i)
        if (accessibleId(i) == id) return FControls[i]->doAccessibleAction(index);
    return false;
}

void TForm::controlTextChanged(const TControl& control, std::u16string_view before) {
    if (!FAccessibleObserver || (FAccessibleWanted && !FAccessibleWanted())) return;
    const auto it = std::find(FControls.begin(), FControls.end(), &control);
    if (it == FControls.end()) return;
    const auto index = static_cast<std::size_t>(it - FControls.begin());
    toolkit::AccessibleNode now = control.describe(accessibleId(index));
    std::u32string beforeText = toolkit::codePoints(before);
    // The label's caption is its control's description.
    if (const TControl* labelled = labelledBy(control); labelled != nullptr && labelOf(*labelled) == &control) {
        FAccessibleObserver(toolkit::DescriptionChange{accessibleId(static_cast<std::size_t>(indexOf(*labelled))),
                                                       toolkit::utf8(beforeText), now.name});
    }
    FAccessibleObserver(toolkit::TextChange{std::move(now.id), std::move(beforeText), now.text.value_or(std::u32string())});
}
