#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/Backend.h"
#include "toolkit/Event.h"
#include "toolkit/Frame.h"
#include "toolkit/TCanvas.h"
#include "toolkit/TColor.h"
#include "toolkit/TComponent.h"
#include "toolkit/TControl.h"
#include "toolkit/TFont.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPublisher;

enum class TPosition { poDesigned, poScreenCenter, poMainFormCenter };
enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TBorderIcon : std::uint8_t { biSystemMenu = 1u << 0, biMinimize = 1u << 1, biMaximize = 1u << 2, biHelp = 1u << 3 };
using TBorderIcons = std::uint8_t;

// A top-level window: its client area is painted into the frames a backend shows, which the
// event loop hands to paintInvalid. Coordinates are client pixels, logical ones; a frame
// holds the client area at its device scale (client size times the scale), and everything
// painted into it (the background, each control, what handlers draw through the canvas) is
// drawn at that scale, the form's DeviceScale() from then on; at 1 a device pixel is a
// client pixel. The form owns its components; its controls (children
// with this form as parent) are painted in the order they were parented, which is the order
// of the window definition. Painting merges everything invalidated since the last paint into
// one area, fills the background there, then paints each control whose bounds meet the area.
// The repaint rule that keeps the controls readable: whatever a control's paint handler draws
// on the form's canvas outside its own rectangle is painted over again, in the same repaint,
// by the controls that lie above it (later in the order), where they meet what was drawn.
// Caption, client size, placement and border are read when the window is first shown.
class TForm : public TComponent {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    std::string_view ClassName() const override { return "TForm"; }

    // UTF-8.
    [[nodiscard]] const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string caption) { FCaption = std::move(caption); }
    [[nodiscard]] int ClientWidth() const { return FClientSize.width; }
    [[nodiscard]] int ClientHeight() const { return FClientSize.height; }
    void SetClientWidth(int width) { resizeClient({width, FClientSize.height}); }
    void SetClientHeight(int height) { resizeClient({FClientSize.width, height}); }
    [[nodiscard]] graphics::RectI ClientRect() const { return {0, 0, FClientSize.width, FClientSize.height}; }
    [[nodiscard]] int Left() const { return FPosition.x; }
    [[nodiscard]] int Top() const { return FPosition.y; }
    void SetLeft(int left) { FPosition.x = left; }
    void SetTop(int top) { FPosition.y = top; }
    [[nodiscard]] TPosition Position() const { return FPlacement; }
    void SetPosition(TPosition position) { FPlacement = position; }
    [[nodiscard]] TBorderIcons BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons icons) { FBorderIcons = icons; }
    [[nodiscard]] TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style) { FBorderStyle = style; }
    [[nodiscard]] TColor Color() const { return FColor; }
    void SetColor(TColor color);
    [[nodiscard]] TFont* Font() { return &FFont; }
    [[nodiscard]] const TFont& paintFont() const { return FFont; }
    // Carried and ignored: see docs/CONVENTIONS.md.
    [[nodiscard]] bool Scaled() const { return FScaled; }
    void SetScaled(bool scaled) { FScaled = scaled; }
    TNotifyEvent OnDestroy;

    bool SetProperty(std::string_view name, const toolkit::PropertyValue& value) override;

    [[nodiscard]] TCanvas* Canvas() { return &FCanvas; }

    [[nodiscard]] int ControlCount() const { return static_cast<int>(FControls.size()); }
    [[nodiscard]] TControl* Controls(int index) const;

    void Invalidate() { Invalidate(ClientRect()); }
    void Invalidate(graphics::RectI area);
    // Whether the themed look is on (labels then draw no background of their own).
    [[nodiscard]] bool Themed() const { return FThemed; }
    void SetThemed(bool themed) { FThemed = themed; }

    // Window-definition binding: the fields and handlers this class offers by name, and the
    // definition text with a name for messages. A form without a definition (no name, no text)
    // has none; an empty text under a name is refused like any faulty one.
    virtual void publish(TPublisher& publisher);
    struct Definition { std::string_view name; std::string_view text; };
    [[nodiscard]] virtual Definition definition() const { return {}; }
    // Applies definition() to this form (see WindowDefinition.h). Throws DefinitionError.
    void loadDefinition();

    // The event loop's part. The window options the form asks for at its first show.
    [[nodiscard]] toolkit::WindowOptions windowOptions() const;
    // Pointer and size events from the window system, in client coordinates. Handlers may throw.
    // A move's device pixel (see toolkit::PointerMoveEvent) is PointerDevicePixel() while its
    // handlers run.
    void pointerMoved(graphics::PointI position, toolkit::ShiftBits shift,
                      std::optional<graphics::PointI> device = std::nullopt);
    // The client device pixel under the pointer of the move being handled (or the last one).
    [[nodiscard]] graphics::PointI PointerDevicePixel() const { return FPointerDevice; }
    // The device scale of the frame painted last (1 before the first).
    [[nodiscard]] graphics::DeviceScale DeviceScale() const { return FDeviceScale; }
    void buttonChanged(graphics::PointI position, toolkit::MouseButton button, bool pressed);
    // With a frame source, takes the frame for `size` first: when it throws (std::bad_alloc,
    // no pixels of that size) the form keeps its old size.
    void resizeClient(graphics::SizeI size);
    // Where the frame drawing goes into outside a paint, and the frame for a new size, come
    // from (a backend's beginFrame, through the event loop); empty: nowhere. Null from it is
    // "not now": drawing outside a paint then goes nowhere, and a new size is taken all the
    // same (its buffers were made, or it threw).
    using FrameSource = std::function<toolkit::Frame*(graphics::SizeI)>;
    void setFrameSource(FrameSource source) { FFrameSource = std::move(source); }
    // Paints what is invalid into `frame` (the client area's pixels, holding the last frame
    // shown) at its scale and returns what changed, in its device pixels (empty if nothing
    // did); a frame of another scale than the last is painted whole. A failure
    // thrown by a paint handler does not stop the paint: its message goes into `failures` and
    // the next control is painted.
    graphics::RectI paintInvalid(toolkit::Frame& frame, std::vector<std::string>& failures);
    [[nodiscard]] bool hasInvalid() const { return !FInvalid.isEmpty() || FCanvas.hasReach(); }
    // Calls OnDestroy once; later calls do nothing.
    void DoDestroy();

    // The form and its controls as assistive technologies see them: the frame first (its id
    // the form's name), then each control in painting order. A control's id is its name, or
    // "Control<n>" (its index) where it has none or an earlier node took that name.
    [[nodiscard]] std::vector<toolkit::AccessibleNode> accessibleNodes() const;
    // Does action `index` of the control whose node has `id`; false if there is none.
    bool doAccessibleAction(std::string_view id, int index);
    // Told of each change of what accessibleNodes() describes, as it happens.
    using AccessibleObserver = std::function<void(const toolkit::AccessibleUpdate& update)>;
    // `wanted` (if given) says whether the observer wants to hear of changes now.
    void setAccessibleObserver(AccessibleObserver observer, std::function<bool()> wanted = {}) {
        FAccessibleObserver = std::move(observer);
        FAccessibleWanted = std::move(wanted);
    }
    // `control`'s text is now different from `before`.
    void controlTextChanged(const TControl& control, std::u16string_view before);
    // Whether the window is the active one, as the window system's focus says (not before
    // the window system told).
    [[nodiscard]] bool Active() const { return FActive; }
    void SetActive(bool active);

    // The topmost visible control under the client point, or null.
    [[nodiscard]] TControl* ControlAtPos(graphics::PointI position) const;
    // Lays the aligned controls out in the client area.
    void Realign();

private:
    friend class TControl;
    void insertControl(TControl* control);
    void removeControl(TControl* control);
    [[nodiscard]] std::string accessibleId(std::size_t index) const;
    // The control a label labels (its FocusControl among the form's controls), or null.
    [[nodiscard]] const TControl* labelledBy(const TControl& label) const;
    [[nodiscard]] const TControl* labelOf(const TControl& control) const;
    [[nodiscard]] int indexOf(const TControl& control) const;

    std::string FCaption;
    graphics::SizeI FClientSize;
    graphics::DeviceScale FDeviceScale;
    graphics::PointI FPointerDevice;
    graphics::PointI FPosition;
    TPosition FPlacement = TPosition::poDesigned;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    TBorderStyle FBorderStyle = TBorderStyle::bsSizeable;
    TColor FColor = clBtnFace;
    TFont FFont;
    bool FScaled = true;
    bool FThemed = false;
    bool FDestroyed = false;
    bool FActive = false;

    TCanvas FCanvas;
    FrameSource FFrameSource;
    std::vector<TControl*> FControls;   // painting order; owned as components
    graphics::RectI FInvalid;
    TControl* FCapture = nullptr;       // where the held buttons went down
    AccessibleObserver FAccessibleObserver;
    std::function<bool()> FAccessibleWanted;
    toolkit::ShiftBits FHeldButtons = 0;
};
