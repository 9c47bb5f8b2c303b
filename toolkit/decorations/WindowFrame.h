#pragma once

#include "graphics/Geometry.h"
#include "graphics/Surface.h"
#include "toolkit/AccessibleNode.h"
#include "toolkit/Backend.h"
#include "toolkit/Event.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {
class FontFace;
}

namespace toolkit::decorations {

// What a point of the frame does when pressed: nothing, the client area's own, or one of the
// frame's parts.
enum class FrameZone { Outside, Client, TitleBar, Edge, CloseButton, MaximizeButton, MinimizeButton };

struct FrameHit {
    FrameZone zone = FrameZone::Outside;
    WindowEdges edges = 0;   // Edge: which edges a drag from here resizes
    friend constexpr bool operator==(const FrameHit&, const FrameHit&) = default;
};

// What a pointer event on the frame asks for.
struct FrameIntent {
    enum class Kind { Nothing, Repaint, Close, Action };
    Kind kind = Kind::Nothing;
    WindowAction action;     // Action: for the window system to carry out
};

// The frame the toolkit draws around a window's client area where the window system draws
// none: a title bar with the caption centred and one button for each of close, maximise and
// minimise that the window has, a line around it all, and (for a window the user may resize,
// where it floats free) a transparent margin beyond that line that grips the edges. It follows
// the window system's states: the inactive look, no edges to drag when maximised or along a
// tiled edge, square corners when maximised or tiled, no frame at all when full screen.
//
// Coordinates: the frame speaks the window's client coordinates (logical pixels, origin at the
// client area's top-left, so the title bar lies at negative y); its pixels are the surface's
// device pixels, the client area's rectangle in them being clientRect(). Every edge of it is
// placed on the device grid by the same rounding as the client area, so that it is sharp at
// any scale, and nothing is drawn outside the surface handed in, however small.
//
// The caption's face (fontconfig's bold sans-serif) is looked up only once allowed
// (allowFaceLoading), so that the first frame never waits for it; until then the bar is drawn
// without its caption.
class WindowFrame {
public:
    static constexpr int kTitleBarHeight = 30;
    static constexpr int kBorderWidth = 1;
    static constexpr int kResizeMargin = 6;
    static constexpr int kCornerRadius = 8;
    static constexpr int kTitleEm = 13;
    static constexpr int kButtonWidth = 30;

    struct Options {
        std::string title;          // UTF-8
        bool resizable = true;
        bool closeButton = true;
        bool minimizeButton = false;
        bool maximizeButton = false;
    };

    explicit WindowFrame(Options options);
    ~WindowFrame();

    void setTitle(std::string title);
    [[nodiscard]] const std::string& title() const { return options_.title; }
    // False when nothing changed; true when the frame must be drawn again (and maybe laid out).
    bool setStates(const WindowStates& states);
    [[nodiscard]] const WindowStates& states() const { return states_; }

    // The frame's insets in the states it has now.
    [[nodiscard]] FrameLayout layout() const { return layoutOf(states_, options_.resizable); }
    // The insets of a frame in `states`, of a window the user may resize or not: what a
    // backend needs to map a window's size to its client area's before the toolkit hears of it.
    [[nodiscard]] static FrameLayout layoutOf(const WindowStates& states, bool resizable);
    // Whether the frame draws anything (not while full screen).
    [[nodiscard]] bool isShown() const;
    // The surface for a client area of `client` logical pixels, and where the client area lies
    // in its device pixels at `scale` (the client's device size, inside the surface).
    [[nodiscard]] graphics::SizeI surfaceSize(graphics::SizeI client) const;
    [[nodiscard]] graphics::RectI clientRect(graphics::SizeI client, graphics::DeviceScale scale) const {
        return clientRect(layout(), client, scale);
    }
    // The same for any frame of `layout`: the one rule for every party that maps between the
    // surface and the client area.
    [[nodiscard]] static graphics::RectI clientRect(const FrameLayout& layout, graphics::SizeI client,
                                                    graphics::DeviceScale scale);
    // The client size of a window `window` logical pixels large, frame included (its
    // geometry): never negative, the frame keeping its size where the window is smaller.
    [[nodiscard]] graphics::SizeI clientFor(graphics::SizeI window) const;

    // The part of the frame at client point `p`, for a client area of `client`.
    [[nodiscard]] FrameHit hitTest(graphics::PointI p, graphics::SizeI client) const;

    // The pointer's look at `p`: the resize shape of the edge or corner there, else the arrow.
    [[nodiscard]] PointerShape cursorAt(graphics::PointI p, graphics::SizeI client) const {
        const FrameHit hit = hitTest(p, client);
        return hit.zone == FrameZone::Edge ? resizePointer(hit.edges) : PointerShape::Arrow;
    }

    // Pointer input over the frame (client coordinates). A press held on the frame keeps the
    // pointer until it is released: owns() says whether the frame takes the next event.
    // `timeMs` orders presses for double clicks (any clock in milliseconds).
    [[nodiscard]] bool owns(graphics::PointI p, graphics::SizeI client) const;
    FrameIntent pointerMoved(graphics::PointI p, graphics::SizeI client);
    FrameIntent pointerLeft();
    FrameIntent buttonChanged(graphics::PointI p, graphics::SizeI client, MouseButton button, bool pressed,
                              long long timeMs);

    // Looks the caption's face up from now on, at the scale of each paint.
    void allowFaceLoading() { faceAllowed_ = true; }
    [[nodiscard]] bool isFaceAllowed() const { return faceAllowed_; }
    // Draws the frame around a client area of `client` into `surface` (device pixels at
    // `scale`), leaving the client area's pixels alone; returns what it drew (device pixels).
    graphics::RectI paint(graphics::Surface& surface, graphics::SizeI client, graphics::DeviceScale scale);
    // Whether the frame has changed since it was last painted.
    [[nodiscard]] bool isInvalid() const { return invalid_; }
    void invalidate() { invalid_ = true; }

    // The frame's nodes for assistive technologies, the title bar first (a child of the
    // window's node `windowId`): it holds the caption as a label and a push button "Close"
    // whose action "click" closes the window; bounds in client coordinates. None while the
    // frame is not shown.
    [[nodiscard]] std::vector<AccessibleNode> accessibleNodes(std::string_view windowId, graphics::SizeI client) const;
    [[nodiscard]] static std::string titleBarId(std::string_view windowId);
    [[nodiscard]] static std::string titleId(std::string_view windowId);
    [[nodiscard]] static std::string closeButtonId(std::string_view windowId);

private:
    struct Layout;
    [[nodiscard]] Layout layoutFor(graphics::SizeI client) const;
    [[nodiscard]] bool rounded() const;
    [[nodiscard]] bool maySize(WindowEdges edge) const;
    [[nodiscard]] const FontFace* titleFace(graphics::DeviceScale scale);

    // What is drawn the same at every size, for one scale and look: the rounded corners'
    // pixels and each button glyph's coverage, measured from the button's top-left.
    struct Sprites {
        graphics::DeviceScale scale{0};
        bool active = false;
        int radius = 0;
        std::vector<graphics::ARGB> corners[2];   // left, right: radius x radius
        graphics::RectI glyphBox[3];
        std::vector<std::uint8_t> glyph[3];
        std::vector<graphics::ARGB> glyphOnBar[3];   // the glyphs blended on the bar's colour
    };
    const Sprites& sprites(graphics::DeviceScale scale);
    // The caption drawn once on the bar's colour in `color`, its text's top-left `inset` pixels
    // in from the sprite's, and the box of the pixels its ink changed; whole unless that ink
    // reached a side of the sprite (and may have been cut there).
    struct Caption {
        const FontFace* face = nullptr;
        graphics::ARGB bar = 0, color = 0;
        std::string title;
        std::u16string text;
        int width = 0;   // the text's advance
        int inset = 0;
        graphics::RectI ink;
        bool whole = false;
        graphics::Surface pixels;
    };
    const Caption& caption(const FontFace& face, graphics::ARGB bar, graphics::ARGB ink);

    Options options_;
    WindowStates states_;
    Sprites sprites_;
    Caption caption_;
    std::vector<graphics::ARGB> sides_;   // a row of the margin and line left of the client area, then one right of it
    FrameZone hover_ = FrameZone::Outside;
    FrameZone armed_ = FrameZone::Outside;   // the button pressed, released over it to act
    bool held_ = false;                   // a press on the frame not yet released
    long long lastTitlePress_ = -1;
    graphics::PointI lastTitlePoint_;
    bool faceAllowed_ = false;
    const FontFace* face_ = nullptr;
    graphics::DeviceScale faceScale_{0};
    bool invalid_ = true;
};

} // namespace toolkit::decorations
