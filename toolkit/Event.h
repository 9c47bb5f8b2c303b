#pragma once

#include "graphics/Geometry.h"

#include <cstdint>
#include <variant>

// Window-system events as the toolkit sees them, translated once by a backend.
// Positions are in client coordinates of the window.
namespace toolkit {

enum class MouseButton { Left, Middle, Right };

// Held modifier keys and mouse buttons, as a bit set.
enum ShiftFlag : std::uint32_t {
    ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2,
    ssLeft = 1u << 3, ssRight = 1u << 4, ssMiddle = 1u << 5,
};
using ShiftBits = std::uint32_t;

struct ExposeEvent { graphics::RectI area; };          // this part must be painted again
struct PointerMoveEvent { graphics::PointI position; ShiftBits shift = 0; };
struct ButtonEvent { graphics::PointI position; MouseButton button = MouseButton::Left; bool pressed = true; };
struct PointerLeaveEvent {};
struct ResizeEvent { graphics::SizeI clientSize; };
struct CloseEvent {};                                   // the user asked the window to close

using Event = std::variant<ExposeEvent, PointerMoveEvent, ButtonEvent, PointerLeaveEvent,
                           ResizeEvent, CloseEvent>;

} // namespace toolkit
