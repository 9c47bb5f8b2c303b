/*
 * Draws a window's title bar, border, buttons and caption around a client area, and turns pointer
 * events into intents that the caller carries out. The window states and options decide the
 * insets; layoutFor turns these into logical rectangles, which hit testing, painting and the
 * accessibility nodes share, so what is drawn and what reacts stay in step. Pointer handling
 * changes hover_, armed_ and held_ and sets invalid_, which paint clears. Painting moves to device
 * pixels through clientRect and reuses cached corners, glyphs and a cached caption, each rebuilt
 * when something it depends on changes.
 */
#include "toolkit/decorations/WindowFrame.h"

#include "graphics/Blend.h"
#include "graphics/Pixels.h"
#include "toolkit/TextEngine.h"
#include "toolkit/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <utility>

namespace toolkit::decorations {
namespace {

constexpr graphics::ARGB kBarActive = 0xFFDEDDDA;
constexpr graphics::ARGB kBarInactive = 0xFFF2F1F0;
constexpr graphics::ARGB kLineActive = 0xFF9A9996;
constexpr graphics::ARGB kLineInactive = 0xFFC6C5C2;
constexpr graphics::ARGB kInkActive = 0xFF2E3436;
constexpr graphics::ARGB kInkInactive = 0xFF929595;
constexpr graphics::ARGB kButtonHover = 0xFFC9C7C3;
constexpr graphics::ARGB kButtonPressed = 0xFFB2AFAA;
constexpr graphics::ARGB kClear = 0x00000000;
// Presses on the bar this close in time and place make a double click.
constexpr long long kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 4;
// A corner grips both its edges this far along each.
constexpr int kCornerGrip = 16;
constexpr int kGlyphSize = 10;
constexpr int kTitlePadding = 8;

// A t outside 0 to 1 is clamped before it becomes a coverage of 0 to 255, so callers may pass a
// raw distance. For example, t = 0.5 gives 127.5, rounded to 128.
graphics::ARGB mix(graphics::ARGB from, graphics::ARGB to, double t) {
    const auto c = static_cast<std::uint32_t>(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
    return graphics::blendCoverage(from, to, c);
}

void fill(graphics::Surface& s, graphics::RectI r, graphics::ARGB color) { graphics::fillRect(s, r, color); }

} // namespace

// Logical positions, surface coordinates.
struct WindowFrame::Layout {
    FrameInsets margin, border;
    graphics::SizeI client, surface;
    graphics::RectI visible, clientArea, titleBar;
    // This order is repeated in the zone tables of hitTest and paint, and in the sprite arrays;
    // all of them must change together.
    graphics::RectI button[3];   // close, maximise, minimise, right to left; empty where absent
};

WindowFrame::WindowFrame(Options options) : options_(std::move(options)) {}
WindowFrame::~WindowFrame() = default;

// An unchanged title returns early, so setting it again costs no repaint. The cached caption needs
// no reset here, because caption compares the title itself.
void WindowFrame::setTitle(std::string title) {
    if (title == options_.title) return;
    options_.title = std::move(title);
    invalid_ = true;
}

// Returns whether anything changed. A window that loses activation also loses its lit button, but
// armed_ and held_ stay, so a press under way still ends with its release.
bool WindowFrame::setStates(const WindowStates& states) {
    if (states == states_) return false;
    states_ = states;
    if (!states_.active) hover_ = FrameZone::Outside;
    invalid_ = true;
    return true;
}

bool WindowFrame::isShown() const { return !states_.fullscreen; }

// Corners are square as soon as one edge is tiled, since both top corners are drawn from the same
// decision.
bool WindowFrame::rounded() const { return !states_.maximized && !states_.fullscreen && states_.tiled == 0; }

// An edge that is tiled cannot be dragged, while the others still can. The conditions match those
// for the margin in layoutOf, so that a margin exists just where there is something to grip.
bool WindowFrame::maySize(WindowEdges edge) const {
    return options_.resizable && !states_.maximized && !states_.fullscreen && (states_.tiled & edge) == 0;
}

// Splits the frame into a transparent margin outside and a visible border inside. Fullscreen has
// neither, maximised keeps only the title bar, and a tiled window keeps its border lines but loses
// the margin on the tiled edges.
FrameLayout WindowFrame::layoutOf(const WindowStates& states, bool resizable) {
    FrameLayout l;
    if (states.fullscreen) return l;
    if (states.maximized) {
        l.border.top = kTitleBarHeight;
    } else {
        l.border = {kBorderWidth, kBorderWidth + kTitleBarHeight, kBorderWidth, kBorderWidth};
    }
    const auto margin = [&](WindowEdges e) {
        return resizable && !states.maximized && (states.tiled & e) == 0 ? kResizeMargin : 0;
    };
    l.margin = {margin(kEdgeLeft), margin(kEdgeTop), margin(kEdgeRight), margin(kEdgeBottom)};
    return l;
}

// Builds everything outward from the client size: margin, border, client, border, margin along
// each axis. Negative client sizes count as zero, so the frame itself keeps its full insets.
WindowFrame::Layout WindowFrame::layoutFor(graphics::SizeI client) const {
    Layout l;
    const FrameLayout insets = layout();
    l.margin = insets.margin;
    l.border = insets.border;
    l.client = {std::max(client.width, 0), std::max(client.height, 0)};
    const int left = l.margin.left + l.border.left, top = l.margin.top + l.border.top;
    l.surface = {left + l.client.width + l.border.right + l.margin.right,
                 top + l.client.height + l.border.bottom + l.margin.bottom};
    l.visible = {l.margin.left, l.margin.top, l.border.left + l.client.width + l.border.right,
                 l.border.top + l.client.height + l.border.bottom};
    l.clientArea = {left, top, l.client.width, l.client.height};
    // The bar sits directly above the client area, and the border line lies above the bar. With no
    // room for it in the top border, as in fullscreen, the rectangle stays empty and so do the
    // buttons.
    if (l.border.top >= kTitleBarHeight) l.titleBar = {left, top - kTitleBarHeight, l.client.width, kTitleBarHeight};
    const bool present[3] = {options_.closeButton, options_.maximizeButton, options_.minimizeButton};
    int right = l.titleBar.right();
    for (int i = 0; i < 3; ++i) {
        // An absent button leaves no gap, because right moves on only for those present: without a
        // close button, the maximise button takes the rightmost place.
        if (!present[i] || l.titleBar.isEmpty()) continue;
        // In a narrow window the leftmost buttons are cut at the bar's left end or become empty,
        // and an empty button is neither hit nor drawn.
        l.button[i] = graphics::RectI{right - kButtonWidth, l.titleBar.y, kButtonWidth, kTitleBarHeight}.intersected(l.titleBar);
        right -= kButtonWidth;
    }
    return l;
}

graphics::SizeI WindowFrame::surfaceSize(graphics::SizeI client) const { return layoutFor(client).surface; }

// Takes the visible window size, borders included and margins not, which is why only the borders
// are subtracted. A window smaller than its borders gives a client size of zero.
graphics::SizeI WindowFrame::clientFor(graphics::SizeI window) const {
    const FrameLayout l = layout();
    return {std::max(window.width - l.border.left - l.border.right, 0),
            std::max(window.height - l.border.top - l.border.bottom, 0)};
}

// Gives the client area in device pixels. The whole surface is scaled as one sum, not as the sum
// of scaled parts, so the result has to be fitted into it afterwards.
graphics::RectI WindowFrame::clientRect(const FrameLayout& layout, graphics::SizeI client, graphics::DeviceScale scale) {
    const FrameInsets& m = layout.margin;
    const FrameInsets& b = layout.border;
    client = {std::max(client.width, 0), std::max(client.height, 0)};
    const int left = m.left + b.left, top = m.top + b.top;
    const graphics::SizeI surface = scale.toDevice(graphics::SizeI{left + client.width + b.right + m.right,
                                                                   top + client.height + b.bottom + m.bottom});
    const graphics::SizeI size = scale.toDevice(client);
    // Rounded on their own, the insets and the client size may add up to a pixel more than the
    // surface: the client area keeps its size, and the frame before it gives way.
    const int x = std::clamp(scale.toDevice(left), 0, std::max(surface.width - size.width, 0));
    const int y = std::clamp(scale.toDevice(top), 0, std::max(surface.height - size.height, 0));
    return graphics::RectI{x, y, size.width, size.height}.intersected({0, 0, surface.width, surface.height});
}

// The point is relative to the client area's top-left corner, so the bar and the left margin have
// negative coordinates. The client area is tested first: no grip reaches into it.
FrameHit WindowFrame::hitTest(graphics::PointI p, graphics::SizeI client) const {
    const Layout l = layoutFor(client);
    const graphics::PointI s{p.x + l.clientArea.x, p.y + l.clientArea.y};
    if (!graphics::RectI{0, 0, l.surface.width, l.surface.height}.contains(s)) return {};
    if (l.clientArea.contains(s)) return {FrameZone::Client};
    const graphics::RectI& v = l.visible;
    WindowEdges edges = 0;
    // Each edge's grip covers the margin and the border line together. At the top the title bar's
    // height is taken off the border, which leaves just the line, so that the bar itself moves the
    // window.
    if (maySize(kEdgeLeft) && s.x < v.x + l.border.left) edges |= kEdgeLeft;
    if (maySize(kEdgeRight) && s.x >= v.right() - l.border.right) edges |= kEdgeRight;
    if (maySize(kEdgeTop) && s.y < v.y + l.border.top - kTitleBarHeight) edges |= kEdgeTop;
    if (maySize(kEdgeBottom) && s.y >= v.bottom() - l.border.bottom) edges |= kEdgeBottom;
    // A point that touches one edge only, but close to a corner, takes the adjoining edge too.
    // With a grip of 16, a point on the left edge 15 below the visible top resizes left and top;
    // at 16 it resizes left alone. The adjoining edge must itself be sizable.
    if ((edges & (kEdgeLeft | kEdgeRight)) != 0 && (edges & (kEdgeTop | kEdgeBottom)) == 0) {
        if (maySize(kEdgeTop) && s.y < v.y + kCornerGrip) edges |= kEdgeTop;
        else if (maySize(kEdgeBottom) && s.y >= v.bottom() - kCornerGrip) edges |= kEdgeBottom;
    } else if ((edges & (kEdgeTop | kEdgeBottom)) != 0 && (edges & (kEdgeLeft | kEdgeRight)) == 0) {
        if (maySize(kEdgeLeft) && s.x < v.x + kCornerGrip) edges |= kEdgeLeft;
        else if (maySize(kEdgeRight) && s.x >= v.right() - kCornerGrip) edges |= kEdgeRight;
    }
    if (edges != 0) return {FrameZone::Edge, edges};
    constexpr FrameZone kButtons[3] = {FrameZone::CloseButton, FrameZone::MaximizeButton, FrameZone::MinimizeButton};
    for (int i = 0; i < 3; ++i)
        if (l.button[i].contains(s)) return {kButtons[i]};
    if (l.titleBar.contains(s)) return {FrameZone::TitleBar};
    return {};
}

// While a button is held the frame keeps the pointer even over the client area, so that the
// release reaches buttonChanged and the press is ended.
bool WindowFrame::owns(graphics::PointI p, graphics::SizeI client) const {
    return held_ || (isShown() && hitTest(p, client).zone != FrameZone::Client);
}

namespace {

FrameIntent intent(FrameIntent::Kind kind) {
    FrameIntent i;
    i.kind = kind;
    return i;
}

FrameIntent act(WindowAction::Kind kind, WindowEdges edges = 0, graphics::PointI at = {}) {
    FrameIntent i;
    i.kind = FrameIntent::Kind::Action;
    i.action.kind = kind;
    i.action.edges = edges;
    i.action.at = at;
    return i;
}

bool isButton(FrameZone z) {
    return z == FrameZone::CloseButton || z == FrameZone::MaximizeButton || z == FrameZone::MinimizeButton;
}

} // namespace

// Asks for a repaint only when the lit button changes, so movement within one button or along the
// bar costs nothing.
FrameIntent WindowFrame::pointerMoved(graphics::PointI p, graphics::SizeI client) {
    const FrameZone at = hitTest(p, client).zone;
    // While a button is held down, only that button lights up, and only while over it.
    const FrameZone hover = held_ ? (at == armed_ ? armed_ : FrameZone::Outside) : (isButton(at) ? at : FrameZone::Outside);
    if (hover == hover_) return {};
    hover_ = hover;
    invalid_ = true;
    return intent(FrameIntent::Kind::Repaint);
}

FrameIntent WindowFrame::pointerLeft() {
    if (hover_ == FrameZone::Outside) return {};
    hover_ = FrameZone::Outside;
    invalid_ = true;
    return intent(FrameIntent::Kind::Repaint);
}

// The window buttons act on release, and only if the pointer is still over the one that was
// pressed. Moving, resizing and the menu start on the press and leave held_ false, so the frame
// does not wait for their release.
FrameIntent WindowFrame::buttonChanged(graphics::PointI p, graphics::SizeI client, MouseButton button, bool pressed,
                                       long long timeMs) {
    const FrameHit hit = hitTest(p, client);
    if (!pressed) {
        if (button != MouseButton::Left) return {};
        // The press is ended before anything is decided, so a release anywhere leaves no button
        // armed. A release with nothing armed, such as after a title bar press, stops at the check
        // below.
        held_ = false;
        const FrameZone armed = std::exchange(armed_, FrameZone::Outside);
        if (armed == FrameZone::Outside) return {};
        hover_ = hit.zone == armed ? armed : FrameZone::Outside;
        // The pressed look has to go whatever the outcome. The intent holds a single kind, so when
        // it is an action or a close, this flag is what records the need to repaint.
        invalid_ = true;
        if (hit.zone != armed) return intent(FrameIntent::Kind::Repaint);
        if (armed == FrameZone::CloseButton) return intent(FrameIntent::Kind::Close);
        const auto kind = armed == FrameZone::MaximizeButton ? WindowAction::Kind::ToggleMaximize : WindowAction::Kind::Minimize;
        return act(kind);
    }
    // Another press while a button is held is ignored, so the armed button cannot be replaced
    // before its release.
    if (held_ || !isShown()) return {};
    // The menu opens over the buttons as well as the bar, at the client-relative point of the
    // press.
    if (button == MouseButton::Right && (hit.zone == FrameZone::TitleBar || isButton(hit.zone))) {
        return act(WindowAction::Kind::ShowMenu, 0, p);
    }
    if (button != MouseButton::Left) return {};
    switch (hit.zone) {
    case FrameZone::Edge:
        return act(WindowAction::Kind::Resize, hit.edges);
    case FrameZone::CloseButton:
    case FrameZone::MaximizeButton:
    case FrameZone::MinimizeButton:
        held_ = true;
        // The button pressed is under the pointer, so it lights up at once, without waiting for a
        // pointerMoved.
        armed_ = hover_ = hit.zone;
        invalid_ = true;
        return intent(FrameIntent::Kind::Repaint);
    case FrameZone::TitleBar: {
        // A negative time means that no earlier press counts, and the second comparison rejects a
        // clock that ran backwards. Distance is checked per axis: 4 across and 4 down still
        // matches.
        const bool twice = lastTitlePress_ >= 0 && timeMs >= lastTitlePress_ && timeMs - lastTitlePress_ <= kDoubleClickMs &&
                           std::abs(p.x - lastTitlePoint_.x) <= kDoubleClickDistance &&
                           std::abs(p.y - lastTitlePoint_.y) <= kDoubleClickDistance;
        // A double click uses up both presses, so a third starts afresh. Presses on one spot at
        // 1000, 1300 and 1500 ms, with none counting before, give a move, a toggle and a move.
        lastTitlePress_ = twice ? -1 : timeMs;
        lastTitlePoint_ = p;
        if (!twice) return act(WindowAction::Kind::Move);
        // A window that may not be maximised ignores the double click.
        if (!options_.maximizeButton) return {};
        return act(WindowAction::Kind::ToggleMaximize);
    }
    case FrameZone::Outside:
    case FrameZone::Client:
        break;
    }
    return {};
}

// Returns null when no face may be used, and paint then leaves the caption out. Only a pointer is
// kept, so the engine's face must outlive its use here; it is looked up again when the scale
// changes.
const FontFace* WindowFrame::titleFace(graphics::DeviceScale scale) {
    if (!faceAllowed_) return nullptr;
    if (face_ == nullptr || faceScale_ != scale) {
        // The size is at least 1 before it is negated, so a very small scale cannot ask for a face
        // of size zero.
        face_ = &TextEngine::instance().face({"sans-serif", -std::max(1, scale.toDevice(kTitleEm)), FontCharset::Default, true});
        faceScale_ = scale;
    }
    return face_;
}

// Scale and activation are the whole cache key. Whatever else comes to influence these pixels,
// such as a configurable colour, must be added to it, or old sprites stay in use.
const WindowFrame::Sprites& WindowFrame::sprites(graphics::DeviceScale scale) {
    if (sprites_.scale == scale && sprites_.active == states_.active) return sprites_;
    Sprites& s = sprites_;
    s.scale = scale;
    s.active = states_.active;
    const auto dev = [scale](int v) { return scale.toDevice(v); };
    const graphics::ARGB bar = s.active ? kBarActive : kBarInactive;
    const graphics::ARGB line = s.active ? kLineActive : kLineInactive;

    // Outside the arc the pixels are clear; on it, the line follows it.
    s.radius = dev(kCornerRadius);
    const double r = s.radius, lineWidth = dev(kBorderWidth);
    for (int side = 0; side < 2; ++side) {
        std::vector<graphics::ARGB>& px = s.corners[side];
        px.assign(static_cast<std::size_t>(s.radius) * static_cast<std::size_t>(s.radius), kClear);
        // The arc's centre lies on the bottom edge of the sprite: at its right end for the left
        // corner, at its left end for the right one.
        const double cx = side == 0 ? r : 0;
        for (int y = 0; y < s.radius; ++y)
            for (int x = 0; x < s.radius; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - r);
                if (d <= r) px[static_cast<std::size_t>(y * s.radius + x)] = mix(bar, line, lineWidth - (r - d) + 0.5);
            }
    }

    // The glyphs, centred in a whole button, as coverage.
    const int width = dev(kButtonWidth), height = dev(kTitleBarHeight);
    const double cx = width / 2.0, cy = height / 2.0, h = dev(kGlyphSize) / 2.0;
    const double stroke = std::max(1.0, scale.factor());
    // One pixel is added on each side for soft edges and one more for rounding down the origin: a
    // glyph 10 pixels wide has h = 5 and a box of 13. The box is cut to the button.
    const graphics::RectI box = graphics::RectI{static_cast<int>(std::floor(cx - h - 1)), static_cast<int>(std::floor(cy - h - 1)),
                                                static_cast<int>(2 * h + 3), static_cast<int>(2 * h + 3)}
                                    .intersected({0, 0, width, height});
    const auto cover = [](double v) { return std::clamp(v, 0.0, 1.0); };
    // Each shape takes a pixel centre relative to the button's centre and returns a coverage of 0
    // to 1. Edges fade over one pixel: with a stroke of 1, a distance of 0 gives 1, 0.5 gives a
    // half, and 1 gives nothing.
    const std::function<double(double, double)> shapes[3] = {
        [&](double u, double v) {   // close: a cross
            const double d = std::min(std::abs(u - v), std::abs(u + v)) / std::sqrt(2.0);
            // The second term ends the arms of the cross at h from the centre on both axes; the
            // diagonals alone would run on to the edge of the box.
            return std::min(cover(stroke / 2 + 0.5 - d), cover(h + 0.5 - std::max(std::abs(u), std::abs(v))));
        },
        [&](double u, double v) {   // maximise: a square
            // The stroke's middle lies at h - stroke / 2, so its outer side falls on h and the
            // square is as large as the cross.
            return cover(stroke / 2 + 0.5 - std::abs(std::max(std::abs(u), std::abs(v)) - (h - stroke / 2)));
        },
        [&](double u, double v) {   // minimise: a line at the bottom
            return std::min(cover(h + 0.5 - std::abs(u)), cover(stroke / 2 + 0.5 - std::abs(v - (h - stroke / 2))));
        },
    };
    for (int i = 0; i < 3; ++i) {
        s.glyphBox[i] = box;
        s.glyph[i].assign(static_cast<std::size_t>(std::max(box.width, 0)) * static_cast<std::size_t>(std::max(box.height, 0)), 0);
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x)
                s.glyph[i][static_cast<std::size_t>(y * box.width + x)] = static_cast<std::uint8_t>(
                    std::lround(255 * shapes[i](box.x + x + 0.5 - cx, box.y + y + 0.5 - cy)));
        const graphics::ARGB ink = s.active ? kInkActive : kInkInactive;
        // The glyph is kept twice: blended with the bar for a plain copy, and as coverage for a
        // lit button, whose background differs.
        s.glyphOnBar[i].resize(s.glyph[i].size());
        std::transform(s.glyph[i].begin(), s.glyph[i].end(), s.glyphOnBar[i].begin(),
                       [&](std::uint8_t a) { return graphics::blendCoverage(bar, ink, a); });
    }
    return s;
}

// Draws the title once on the bar's colour and keeps it until the face, a colour or the title
// changes. The text and width are valid in every case; the pixels may be copied only when whole is
// true.
const WindowFrame::Caption& WindowFrame::caption(const FontFace& face, graphics::ARGB bar, graphics::ARGB ink) {
    Caption& t = caption_;
    if (t.face == &face && t.bar == bar && t.color == ink && t.title == options_.title) return t;
    t.face = &face;
    t.bar = bar;
    t.color = ink;
    t.title = options_.title;
    t.text = utf8ToUtf16Lenient(options_.title);
    t.width = face.measure(t.text).width;
    // Room for ink beyond the advance and the line (a glyph's bearing, an accent): a line's
    // height on every side. Ink that reaches a side may have been cut there, and then the
    // caption is drawn in place each time instead.
    t.inset = std::max(1, face.lineHeight());
    // A caption too long to keep (a long title at a large scale) is drawn in place each time.
    constexpr long long kMostPixels = 1 << 20;
    // Computed in 64 bits, so a very long title cannot overflow before the limit is checked. A
    // width of 20000 with a line height of 40 needs 20080 * 120 = 2409600 pixels, above the
    // 1048576 allowed.
    const long long width = t.width + 2LL * t.inset, height = face.lineHeight() + 2LL * t.inset;
    if (width * height > kMostPixels) {
        t.pixels = {};
        t.ink = {};
        t.whole = false;
        return t;
    }
    t.pixels.resize(static_cast<int>(width), static_cast<int>(height), bar);
    face.draw(t.pixels, t.pixels.bounds(), {t.inset, t.inset}, t.text, ink);
    // Only the ink's box is copied: the rest is the bar's colour, there already.
    const graphics::Surface& p = t.pixels;
    // The box starts inside out, with its far sides exclusive, so a caption without any ink leaves
    // x0 above x1 and gives an empty rectangle.
    int x0 = p.width(), y0 = p.height(), x1 = 0, y1 = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.pixel(x, y) != bar) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
    t.ink = x0 < x1 ? graphics::RectI{x0, y0, x1 - x0, y1 - y0} : graphics::RectI{};
    // Ink must stay clear of all four sides, and the surface must have the size asked for. A
    // caption without ink passes, as there is nothing to lose.
    t.whole = t.ink.isEmpty() || (x0 > 0 && y0 > 0 && x1 < p.width() && y1 < p.height() &&
                                  p.width() == t.width + 2 * t.inset && p.height() == face.lineHeight() + 2 * t.inset);
    // Nor where the last glyph takes no room (a combining accent): it begins at the text's end,
    // where a caption that just fits is cut.
    std::size_t last = 0;   // where the last code point begins
    for (std::size_t i = 0; i < t.text.size();) {
        last = i;
        (void)nextCodePoint(t.text, i);
    }
    // If the text before the last code point is already as wide as the whole, the last glyph adds
    // no width and the copy is not used.
    if (!t.text.empty() && face.measure(std::u16string_view(t.text).substr(0, last)).width >= t.width) t.whole = false;
    return t;
}

// Paints in device pixels and returns the damaged area, empty when nothing was drawn. Later steps
// rely on earlier ones: lines and bar first, then the corners over them, then the buttons, whose
// left end limits the caption.
graphics::RectI WindowFrame::paint(graphics::Surface& surface, graphics::SizeI client, graphics::DeviceScale scale) {
    invalid_ = false;
    if (!isShown() || surface.isEmpty()) return {};
    const Layout l = layoutFor(client);
    const graphics::RectI all = surface.bounds();
    const graphics::RectI c = clientRect(client, scale);
    const auto dev = [scale](int v) { return scale.toDevice(v); };
    // The visible frame on the device grid: its far edges measured from the client area's, so
    // that rounding never puts the two on one pixel.
    const int visL = std::min(dev(l.visible.x), c.x);
    const int visT = std::min(dev(l.visible.y), c.y);
    const int visR = std::min(c.right() + dev(l.border.right), all.width);
    const int visB = std::min(c.bottom() + dev(l.border.bottom), all.height);
    // The bar gives way to rounding: it starts no higher than the visible frame and ends where the
    // client area begins, so no row is left unpainted between them.
    const int barT = std::clamp(c.y - dev(kTitleBarHeight), visT, c.y);
    const bool active = states_.active;
    const graphics::ARGB bar = active ? kBarActive : kBarInactive;
    const graphics::ARGB line = active ? kLineActive : kLineInactive;
    const graphics::ARGB ink = active ? kInkActive : kInkInactive;

    // The margin, transparent; the lines; the bar. Beside the client area every row is the
    // same, margin and line on either side: set from one row of each.
    fill(surface, {0, 0, all.width, visT}, kClear);
    fill(surface, {0, visB, all.width, all.height - visB}, kClear);
    // (A surface smaller than the frame asks for cuts the client area off at its edge.)
    const int leftEnd = std::clamp(c.x, 0, all.width), rightStart = std::clamp(c.right(), leftEnd, all.width);
    // One row holds both sides, left part first. With leftEnd 11, rightStart 110 and a width of
    // 120 it has 11 + 10 = 21 entries; a frame visible from 10 to 111 puts the line at entries 10
    // and 11.
    sides_.assign(static_cast<std::size_t>(leftEnd + all.width - rightStart), kClear);
    std::fill(sides_.begin() + std::min(visL, leftEnd), sides_.begin() + leftEnd, line);
    std::fill(sides_.begin() + leftEnd, sides_.begin() + leftEnd + (std::clamp(visR, rightStart, all.width) - rightStart), line);
    // A stride of 0 makes every row read the same source pixels, so one row serves the full
    // height.
    graphics::copyPixels(surface, {0, visT, leftEnd, visB - visT}, sides_.data(), 0);
    graphics::copyPixels(surface, {rightStart, visT, all.width - rightStart, visB - visT}, sides_.data() + leftEnd, 0);
    fill(surface, {c.x, visT, c.width, barT - visT}, line);
    fill(surface, {c.x, c.bottom(), c.width, visB - c.bottom()}, line);
    const graphics::RectI barRect = graphics::RectI{c.x, barT, c.width, c.y - barT}.intersected(all);
    fill(surface, barRect, bar);

    const Sprites& sprite = sprites(scale);
    // The corners replace the square ends of the lines and the bar, so they come after the fills.
    // Their clear pixels are copied, not blended, and so make the surface transparent there.
    if (rounded() && !barRect.isEmpty()) {
        const int r = sprite.radius;
        graphics::copyPixels(surface, {visL, visT, r, r}, sprite.corners[0].data(), static_cast<std::size_t>(r));
        graphics::copyPixels(surface, {visR - r, visT, r, r}, sprite.corners[1].data(), static_cast<std::size_t>(r));
    }

    // The buttons, right to left, each its glyph centred, lit while the pointer is over it.
    constexpr FrameZone kZones[3] = {FrameZone::CloseButton, FrameZone::MaximizeButton, FrameZone::MinimizeButton};
    int buttonsLeft = c.right();
    // Follows the same order and skipping as layoutFor, but steps in device pixels from the
    // client's right edge, so that neighbouring buttons share a boundary with no gap.
    for (int i = 0; i < 3; ++i) {
        if (l.button[i].isEmpty()) continue;
        const int right = buttonsLeft;
        const int left = std::max(c.x, right - dev(kButtonWidth));
        buttonsLeft = left;
        const graphics::RectI box = graphics::RectI{left, barT, right - left, c.y - barT}.intersected(all);
        if (box.isEmpty()) continue;
        if (hover_ == kZones[i]) {
            const int inset = dev(4);
            fill(surface, {box.x + inset, box.y + inset, box.width - 2 * inset, box.height - 2 * inset},
                 armed_ == kZones[i] ? kButtonPressed : kButtonHover);
        }
        // The glyph is measured from a whole button's top-left: a button cut at the bar's left
        // end shows the part of it that lies inside.
        const graphics::RectI g = sprite.glyphBox[i];
        const int x0 = right - dev(kButtonWidth);
        // The offsets into the sprite are taken from x0 and not from the visible box, so a button
        // cut by 3 pixels reads from 3 pixels further in and its glyph is not shifted.
        const graphics::RectI at = g.translated(x0, barT).intersected(box);
        if (hover_ != kZones[i]) {
            // On the bar alone (the corners lie above the glyph's rows): copied as drawn once.
            if (!at.isEmpty())
                graphics::copyPixels(surface, at,
                                     sprite.glyphOnBar[i].data() + static_cast<std::size_t>(at.y - barT - g.y) * static_cast<std::size_t>(g.width) +
                                         static_cast<std::size_t>(at.x - x0 - g.x),
                                     static_cast<std::size_t>(g.width));
            continue;
        }
        // A lit button has its highlight behind the glyph, so the ink is blended with the pixels
        // already there. Pixels without coverage are skipped and keep the highlight.
        for (int y = at.y; y < at.bottom(); ++y) {
            graphics::ARGB* row = surface.row(y);
            const std::uint8_t* cov = sprite.glyph[i].data() + static_cast<std::size_t>(y - barT - g.y) * static_cast<std::size_t>(g.width);
            for (int x = at.x; x < at.right(); ++x)
                if (const std::uint8_t a = cov[x - x0 - g.x]) row[x] = graphics::blendCoverage(row[x], ink, a);
        }
    }

    // The caption, centred on the bar where it fits beside the buttons, cut where it does not.
    // Nothing else is drawn where it may go: it is copied from the caption drawn once on the
    // bar's colour.
    if (const FontFace* face = titleFace(scale); face != nullptr && !barRect.isEmpty() && !options_.title.empty()) {
        const Caption& text = caption(*face, bar, ink);
        const int pad = dev(kTitlePadding);
        const graphics::RectI room{c.x + pad, barT, buttonsLeft - pad - (c.x + pad), c.y - barT};
        // Centred on the whole bar, then moved left to clear the buttons, but never past the left
        // padding. On a bar 400 wide from 0, with room from 8 to 272, a caption of 200 moves from
        // 100 to 72; one of 300 starts at 8 and is cut.
        int x = c.x + (c.width - text.width) / 2;
        x = std::max(std::min(x, room.right() - text.width), room.x);
        const int y = barT + (c.y - barT - face->lineHeight()) / 2;
        const graphics::RectI clip = room.intersected(barRect);
        // A caption cut on the right is drawn in place: the engine draws no glyph that begins
        // beyond the cut, and the copy would show what of such a glyph's ink reached back.
        if (text.whole && x + text.width <= clip.intersected(all).right()) {
            // The cached image has the inset around the text, so its origin lies that far above
            // and left of the text position. Both the ink's box and the source offset are measured
            // from it.
            const graphics::PointI at{x - text.inset, y - text.inset};
            const graphics::RectI part = text.ink.translated(at.x, at.y).intersected(clip);
            if (!part.isEmpty())
                graphics::copyPixels(surface, part, text.pixels.row(part.y - at.y) + (part.x - at.x), text.pixels.stride());
        } else {
            face->draw(surface, clip, {x, y}, text.text, ink);
        }
    }
    // The frame surrounds the client area: one rectangle of damage covers the surface.
    return all;
}

// The ids are built in one place each, so the child lists of the nodes refer to the same strings
// as the nodes themselves.
std::string WindowFrame::titleBarId(std::string_view windowId) { return std::string(windowId) + ".TitleBar"; }
std::string WindowFrame::titleId(std::string_view windowId) { return std::string(windowId) + ".Title"; }
std::string WindowFrame::closeButtonId(std::string_view windowId) { return std::string(windowId) + ".Close"; }

// Describes the frame as a flat list in which a parent names its children by id. The title bar
// comes first, and a fullscreen window has no nodes.
std::vector<AccessibleNode> WindowFrame::accessibleNodes(std::string_view windowId, graphics::SizeI client) const {
    if (!isShown()) return {};
    const Layout l = layoutFor(client);
    const graphics::PointI origin{l.clientArea.x, l.clientArea.y};
    // Bounds are relative to the client area, as in hitTest, so the bar lies above it at y =
    // -kTitleBarHeight.
    const auto toClient = [origin](graphics::RectI r) { return r.translated(-origin.x, -origin.y); };
    constexpr AccessibleStates shown = kAccessibleVisible | kAccessibleShowing | kAccessibleEnabled;
    std::u32string caption;
    const std::u16string text = utf8ToUtf16Lenient(options_.title);
    // nextCodePoint moves i on by itself. The text holds one element per code point, so a
    // character outside the basic plane counts once, not as two UTF-16 units.
    for (std::size_t i = 0; i < text.size();) caption.push_back(nextCodePoint(text, i));

    std::vector<AccessibleNode> nodes;
    AccessibleNode bar;
    bar.id = titleBarId(windowId);
    bar.role = AccessibleRole::Filler;
    bar.name = "title bar";
    bar.bounds = toClient(l.titleBar);
    bar.states = shown;
    AccessibleNode title;
    title.id = titleId(windowId);
    title.role = AccessibleRole::Label;
    title.name = options_.title;
    title.text = std::move(caption);
    title.bounds = toClient(l.titleBar);
    title.states = shown;
    // The title's id is copied before the title is moved into the list, as the moved-from node can
    // no longer be relied on for it.
    bar.children.push_back(title.id);
    nodes.push_back(std::move(bar));
    nodes.push_back(std::move(title));
    if (options_.closeButton && !l.button[0].isEmpty()) {
        AccessibleNode close;
        close.id = closeButtonId(windowId);
        close.role = AccessibleRole::PushButton;
        close.name = "Close";
        close.bounds = toClient(l.button[0]);
        close.states = shown;
        close.actions.push_back({"click", "Closes the window", "<Control>w"});
        // bar has been moved into the list by now, so its child is added through the first
        // element. The button's id is again read before the node is moved.
        nodes.front().children.push_back(close.id);
        nodes.push_back(std::move(close));
    }
    return nodes;
}

} // namespace toolkit::decorations
