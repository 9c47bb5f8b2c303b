/*
 * Builds the nodes that present the error box to assistive technologies, looks nodes up by id, and
 * converts text between UTF-8, UTF-16 and code points. Nodes refer to one another by id string,
 * which find() resolves. Nothing here keeps state between calls.
 */
#include "toolkit/AccessibleNode.h"

#include "toolkit/Utf8.h"

#include <algorithm>

namespace toolkit {

// Linear search; the pointer goes into `nodes`, so changing that vector may invalidate it. Null
// when no node has the id.
const AccessibleNode* AccessibleSnapshot::find(std::string_view id) const {
    const auto it = std::find_if(nodes.begin(), nodes.end(), [id](const AccessibleNode& n) { return n.id == id; });
    return it == nodes.end() ? nullptr : &*it;
}

std::vector<AccessibleNode> describeErrorBox(const std::string& title, const std::string& message) {
    constexpr AccessibleStates shown = kAccessibleVisible | kAccessibleShowing | kAccessibleEnabled;
    const std::string box(kErrorBoxId);
    AccessibleNode alert;
    alert.id = box;
    alert.role = AccessibleRole::Alert;
    alert.name = title;
    alert.states = shown | kAccessibleActive | kAccessibleModal;
    // These ids must equal those given to the two nodes below, or the links lead nowhere.
    alert.children = {box + ".Message", box + ".OK"};
    // The message is read as the alert's text: a label with no relation.
    AccessibleNode text;
    text.id = box + ".Message";
    text.role = AccessibleRole::Label;
    text.name = message;
    text.text = codePoints(std::string_view(message));
    text.states = shown;
    AccessibleNode ok;
    ok.id = box + ".OK";
    ok.role = AccessibleRole::PushButton;
    ok.name = "OK";
    ok.states = shown | kAccessibleFocusable | kAccessibleFocused;
    ok.actions = {{"click", "Dismisses the message", "Return"}};
    return {std::move(alert), std::move(text), std::move(ok)};
}

std::u32string codePoints(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    // nextCodePoint advances `i` itself, by two units for a surrogate pair.
    for (std::size_t i = 0; i < text.size();) out.push_back(nextCodePoint(text, i));
    return out;
}

std::u32string codePoints(std::string_view utf8Text) { return codePoints(std::u16string_view(utf8ToUtf16Lenient(utf8Text))); }

std::string utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Surrogates and values past U+10FFFF have no UTF-8 form; the replacement takes the
        // three-byte branch, giving EF BF BD.
        if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 gives C3 A9: the top five bits, then the low six.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // U+1F600 gives F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace toolkit
