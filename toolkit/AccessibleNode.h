#pragma once

#include "graphics/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace toolkit {

// What a control is, for assistive technologies.
enum class AccessibleRole { Filler, Frame, Canvas, Label, Alert, PushButton };

enum AccessibleState : std::uint32_t {
    kAccessibleVisible = 1u << 0,     // not hidden (may still be off screen)
    kAccessibleShowing = 1u << 1,     // visible and in a window on screen
    kAccessibleEnabled = 1u << 2,
    kAccessibleFocusable = 1u << 3,
    kAccessibleActive = 1u << 4,      // the window that takes the input
    kAccessibleModal = 1u << 5,
    kAccessibleResizable = 1u << 6,
    kAccessibleFocused = 1u << 7,     // where the active window's input goes
};
using AccessibleStates = std::uint32_t;

struct AccessibleAction {
    std::string name;          // "click"
    std::string description;
    std::string keyBinding;    // "Return", or empty
    friend bool operator==(const AccessibleAction&, const AccessibleAction&) = default;
};

// One control as assistive technologies see it. `id` is stable for the node's life (the
// component's name) and unique within its snapshot; bounds are in the window's client
// coordinates; texts are UTF-8 (the name and description) and code points (the text, which
// only nodes whose text can be read have). `labelledBy` and `labelFor` name the node that
// labels this one and the one this one labels (empty: none).
struct AccessibleNode {
    std::string id;
    AccessibleRole role = AccessibleRole::Filler;
    std::string name;
    std::string description;
    std::string labelledBy, labelFor;
    std::optional<std::u32string> text;
    graphics::RectI bounds;
    AccessibleStates states = 0;
    std::vector<AccessibleAction> actions;
    std::vector<std::string> children;   // ids, in order; later ones lie above earlier ones
    friend bool operator==(const AccessibleNode&, const AccessibleNode&) = default;
};

// The windows of the application at one moment: every node once, each window's node before
// its descendants; `windows` lists the top-level nodes' ids (the main form, then the error box
// while it is up).
struct AccessibleSnapshot {
    std::vector<AccessibleNode> nodes;
    std::vector<std::string> windows;
    [[nodiscard]] const AccessibleNode* find(std::string_view id) const;
};

// What changed since the last snapshot, as the toolkit reports it when it happens.
struct TextChange {
    std::string id;
    std::u32string before, after;
};
struct DescriptionChange {
    std::string id;
    std::string before, after;
};
struct WindowAdded { std::string id; };
struct WindowRemoved { std::string id; };
// Which window is active or which node has the focus may have changed: read the states again.
struct StatesChanged {};
using AccessibleUpdate = std::variant<TextChange, DescriptionChange, WindowAdded, WindowRemoved, StatesChanged>;

// The error box's nodes: an alert titled `title` holding its message as a label and an OK
// button whose one action, "click", dismisses it.
inline constexpr std::string_view kErrorBoxId = "ErrorBox";
[[nodiscard]] std::vector<AccessibleNode> describeErrorBox(const std::string& title, const std::string& message);

[[nodiscard]] std::u32string codePoints(std::u16string_view text);
[[nodiscard]] std::u32string codePoints(std::string_view utf8);
[[nodiscard]] std::string utf8(std::u32string_view text);

} // namespace toolkit
