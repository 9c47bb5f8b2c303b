#pragma once

#include "graphics/Geometry.h"

#include <cstdint>
#include <optional>
#include <variant>

// Window-system events as the toolkit sees them, translated once by a backend.
// Positions, areas and sizes are in client coordinates of the window, in logical pixels (the
// backend maps what its window system says in device pixels).
namespace toolkit {

enum class MouseButton { Left, Middle, Right };

// Held modifier keys and mouse buttons, as a bit set.
enum ShiftFlag : std::uint32_t {
    ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2,
    ssLeft = 1u << 3, ssRight = 1u << 4, ssMiddle = 1u << 5,
};
using ShiftBits = std::uint32_t;

struct ExposeEvent { graphics::RectI area; };          // this part must be painted again
// `position` is the floor of the pointer's logical position; `device`, where the window system
// tells it, the device pixel under the pointer (client device pixels). Without it the pointer
// is taken to be at the centre of the logical pixel: device pixel floor((x + 0.5) * scale).
struct PointerMoveEvent {
    PointerMoveEvent(graphics::PointI p, ShiftBits s = 0, std::optional<graphics::PointI> d = std::nullopt)
        : position(p), shift(s), device(d) {}
    graphics::PointI position;
    ShiftBits shift = 0;
    std::optional<graphics::PointI> device;
};
struct ButtonEvent { graphics::PointI position; MouseButton button = MouseButton::Left; bool pressed = true; };
struct PointerLeaveEvent {};
struct ResizeEvent { graphics::SizeI clientSize; };
struct CloseEvent {};                                   // the user asked the window to close
// The window gained or lost the window system's keyboard focus: it is the active window.
struct FocusEvent { bool focused = true; };
struct FrameReadyEvent {};   // a frame that beginFrame refused (not now) can be had now

// The edges of a window, as bits: those a compositor tiles the window against, those a
// resize drags.
enum WindowEdge : std::uint8_t { kEdgeTop = 1u << 0, kEdgeBottom = 1u << 1, kEdgeLeft = 1u << 2, kEdgeRight = 1u << 3 };
using WindowEdges = std::uint8_t;

// What the window system says of the window, for a frame the toolkit draws itself.
struct WindowStates {
    bool ownFrame = false;      // the toolkit draws the frame: the window system draws none
    bool active = true;         // takes the keyboard and pointer input (the activated look)
    bool maximized = false;
    bool fullscreen = false;
    WindowEdges tiled = 0;      // edges the window lies against other windows or the screen
    friend constexpr bool operator==(const WindowStates&, const WindowStates&) = default;
};
// The states changed; with a size, the client area's too, applied with them before a paint.
struct WindowStateEvent {
    WindowStates states;
    std::optional<graphics::SizeI> clientSize = std::nullopt;
};

using Event = std::variant<ExposeEvent, PointerMoveEvent, ButtonEvent, PointerLeaveEvent,
                           ResizeEvent, CloseEvent, FocusEvent, FrameReadyEvent, WindowStateEvent>;

} // namespace toolkit
