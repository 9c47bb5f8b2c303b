// The Text and Action interfaces. Offsets count code points; every number a caller sends is
// taken in 64 bits, so that no sum or difference of them can overflow, and clamped to the text.
#include "toolkit/accessibility/Interfaces.h"

#include <algorithm>
#include <cstdint>

namespace toolkit::atspi {
namespace {

using Object = ObjectTree::Object;

// The application and nodes without text give an empty string, so the handlers need no null checks
// of their own. The result is a reference, which is why the fallback is static.
const std::u32string& textOf(const Object& o) {
    static const std::u32string kNone;
    return o.node != nullptr && o.node->text ? *o.node->text : kNone;
}

// [start, end) of the text; an end below zero or past the text means its end.
std::pair<std::size_t, std::size_t> clampRange(std::int64_t start, std::int64_t end, std::size_t length) {
    const auto n = static_cast<std::int64_t>(length);
    // For length 5, (3, -1) gives [3, 5), (-7, 2) gives [0, 2) and (4, 2) gives the empty [4, 4).
    if (end < 0 || end > n) end = n;
    start = std::clamp<std::int64_t>(start, 0, n);
    // replyText() subtracts the two as unsigned numbers, so an end before the start would wrap to
    // a huge length.
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(std::max(start, end))};
}

// The range must already lie inside the text, as substr throws for a `from` past the end. It is
// cut in code points and only then converted to UTF-8. `types` chooses between the piece alone
// ("s") and the piece with its two offsets.
int replyText(sd_bus_message* m, const char* types, std::u32string_view text, std::size_t from, std::size_t to) {
    const std::string piece = utf8(text.substr(from, to - from));
    if (std::string_view(types) == "s") return sd_bus_reply_method_return(m, "s", piece.c_str());
    return sd_bus_reply_method_return(m, "sii", piece.c_str(), static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
}

int getCharacterCount(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    // Cut to INT32_MAX before the cast, so that a larger size does not come out negative.
    return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(std::min<std::size_t>(textOf(objectOf(userdata)).size(), INT32_MAX)));
}
int getCaretOffset(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // No caret is kept: the offset is 0 for each object, and setCaretOffset() answers false.
    return sd_bus_message_append(reply, "i", 0);
}
int getText(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::int32_t start = 0, end = 0;
    if (const int r = sd_bus_message_read(m, "ii", &start, &end); r < 0) return r;
    const std::u32string& text = textOf(objectOf(userdata));
    const auto [from, to] = clampRange(start, end, text.size());
    return replyText(m, "s", text, from, to);
}
int getCharacterAtOffset(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::int32_t offset = 0;
    if (const int r = sd_bus_message_read(m, "i", &offset); r < 0) return r;
    const std::u32string& text = textOf(objectOf(userdata));
    // The sign is tested before the cast, which would turn -1 into a huge index. An offset outside
    // the text is answered with 0, not with an error.
    const bool inside = offset >= 0 && static_cast<std::size_t>(offset) < text.size();
    return sd_bus_reply_method_return(m, "i", inside ? static_cast<std::int32_t>(text[static_cast<std::size_t>(offset)]) : 0);
}

// The piece of a one-line text at, before or after `offset`: one character for character
// boundaries, else the whole line (the texts published here are single lines).
enum class Side { At, Before, After };
// The three boundary methods and GetStringAtOffset end here. The 64-bit `offset` leaves room for
// the neighbours of the smallest and largest 32-bit values. Where there is no piece, `from` and
// `to` stay 0 and the reply is an empty string at (0, 0).
int replyPiece(sd_bus_message* m, const Object& o, std::int64_t offset, bool character, Side side) {
    const std::u32string& text = textOf(o);
    const auto length = static_cast<std::int64_t>(text.size());
    std::size_t from = 0, to = 0;
    if (character) {
        // In "abc" with offset 1, At gives "b" (1, 2), Before gives "a" (0, 1) and After gives "c"
        // (2, 3). Before at offset 0 looks at -1 and After at offset 2 looks at 3, both outside
        // the text.
        const std::int64_t at = side == Side::Before ? offset - 1 : side == Side::After ? offset + 1 : offset;
        if (at >= 0 && at < length) {
            from = static_cast<std::size_t>(at);
            to = from + 1;
        }
    } else if (side == Side::At) {
        // The line is given whatever the offset, even one outside the text. No line comes before
        // or after it, so the other sides keep the empty range.
        to = text.size();
    }
    return replyText(m, "sii", text, from, to);
}
// The side is a template argument because a table entry takes a plain function of fixed signature,
// with no room for an extra parameter.
template <Side side>
int getTextBoundary(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::int32_t offset = 0;
    std::uint32_t boundary = 0;
    if (const int r = sd_bus_message_read(m, "iu", &offset, &boundary); r < 0) return r;
    return replyPiece(m, objectOf(userdata), offset, boundary == 0, side);   // 0: characters
}
int getStringAtOffset(sd_bus_message* m, void* userdata, sd_bus_error*) {
    std::int32_t offset = 0;
    std::uint32_t granularity = 0;
    if (const int r = sd_bus_message_read(m, "iu", &offset, &granularity); r < 0) return r;
    // Only granularity 0 is told apart, as one character; any other value gets the whole line.
    return replyPiece(m, objectOf(userdata), offset, granularity == 0, Side::At);
}
int getNSelections(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "i", 0); }
// The index asked for is not read: with no selections, each one is answered with the empty range
// (0, 0).
int getSelection(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "ii", 0, 0); }
// Serves both GetAttributes and GetAttributeRun, whose arguments differ, by reading neither's: the
// answer is one run over the whole text at any offset.
int getTextAttributes(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const auto length = std::min<std::size_t>(textOf(objectOf(userdata)).size(), INT32_MAX);
    // The first 0 is the number of entries in the a{ss} array, so no strings follow it; then come
    // the run's start, 0, and its end.
    return sd_bus_reply_method_return(m, "a{ss}ii", 0, 0, static_cast<std::int32_t>(length));
}
int getDefaultAttributes(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "a{ss}", 0); }
// The whole control's extents: the texts published here are not laid out per character.
template <bool range>
int getTextExtents(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Object& o = objectOf(userdata);
    std::int32_t start = 0, end = 0;
    std::uint32_t type = 0;
    // The offsets are read only to reach the coordinate type behind them; they do not change the
    // reply.
    const int r = range ? sd_bus_message_read(m, "iiu", &start, &end, &type) : sd_bus_message_read(m, "iu", &start, &type);
    if (r < 0) return r;
    // An object without a place, or with an unknown screen position, is answered with a zero
    // rectangle, not an error.
    const graphics::RectI e = o.tree->extents(o, type).value_or(graphics::RectI{});
    return sd_bus_reply_method_return(m, "iiii", e.x, e.y, e.width, e.height);
}
// The answer is -1, no character, for any point, as there is no layout to search.
int getOffsetAtPoint(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "i", -1); }
int setCaretOffset(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "b", 0); }

// The two strings of a method are the signatures of its arguments and its reply. The types its
// handler reads and appends must agree with them: a mismatch shows as a failed call at run time,
// not at compile time.
const sd_bus_vtable kTextVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_PROPERTY("CharacterCount", "i", getCharacterCount, 0, 0),
    SD_BUS_PROPERTY("CaretOffset", "i", getCaretOffset, 0, 0),
    SD_BUS_METHOD("GetText", "ii", "s", getText, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterAtOffset", "i", "i", getCharacterAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAtOffset", "iu", "sii", getTextBoundary<Side::At>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextBeforeOffset", "iu", "sii", getTextBoundary<Side::Before>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetTextAfterOffset", "iu", "sii", getTextBoundary<Side::After>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetStringAtOffset", "iu", "sii", getStringAtOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetNSelections", "", "i", getNSelections, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSelection", "i", "ii", getSelection, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "i", "a{ss}ii", getTextAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributeRun", "ib", "a{ss}ii", getTextAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDefaultAttributes", "", "a{ss}", getDefaultAttributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCharacterExtents", "iu", "iiii", getTextExtents<false>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRangeExtents", "iiu", "iiii", getTextExtents<true>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetOffsetAtPoint", "iiu", "i", getOffsetAtPoint, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetCaretOffset", "i", "b", setCaretOffset, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The action at the index a caller sent, or an InvalidArgs error.
const AccessibleAction* readAction(sd_bus_message* m, const Object& o, std::int32_t& index, sd_bus_error* error, int& r) {
    if ((r = sd_bus_message_read(m, "i", &index)) < 0) return nullptr;
    // The node is tested first because the last test goes through it, and the sign before the cast
    // to an unsigned size.
    if (o.node == nullptr || index < 0 || static_cast<std::size_t>(index) >= o.node->actions.size()) {
        // sd_bus_error_set returns the negative errno that belongs to the error's name, so a
        // handler can return `r` as it is and sd-bus sends the filled `error` to the caller.
        r = sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such action");
        return nullptr;
    }
    return &o.node->actions[static_cast<std::size_t>(index)];
}
// One handler for the strings of an action: the member pointer picks the field at compile time.
// When readAction() gives null, `r` already holds the failure to return.
template <std::string AccessibleAction::*field>
int getActionText(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    std::int32_t index = 0;
    int r = 0;
    const AccessibleAction* action = readAction(m, objectOf(userdata), index, error, r);
    return action == nullptr ? r : sd_bus_reply_method_return(m, "s", (action->*field).c_str());
}
int getNActions(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    const Object& o = objectOf(userdata);
    // The application has no node and so reports 0 actions.
    return sd_bus_message_append(reply, "i", static_cast<std::int32_t>(o.node ? o.node->actions.size() : 0));
}
int getActions(sd_bus_message* m, void* userdata, sd_bus_error*) {
    return replyArray(m, "(sss)", objectOf(userdata).node->actions, [](sd_bus_message* reply, const AccessibleAction& a) {
        return sd_bus_message_append(reply, "(sss)", a.name.c_str(), a.description.c_str(), a.keyBinding.c_str());
    });
}
int doAction(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    const Object& o = objectOf(userdata);
    std::int32_t index = 0;
    int r = 0;
    // Past this check the node is not null and the index is in range, which the call to the host
    // relies on.
    if (readAction(m, o, index, error, r) == nullptr) return r;
    // Without a host the caller gets an ordinary reply of false; a bad index is an error instead.
    const bool done = o.tree->host() != nullptr && o.tree->host()->doAccessibleAction(o.node->id, index);
    return sd_bus_reply_method_return(m, "b", done ? 1 : 0);
}

// GetName and GetLocalizedName share one handler and give the same string.
const sd_bus_vtable kActionVtable[] = {
    REGION_DEMO_VTABLE_START,
    SD_BUS_PROPERTY("NActions", "i", getNActions, 0, 0),
    SD_BUS_METHOD("GetName", "i", "s", getActionText<&AccessibleAction::name>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", getActionText<&AccessibleAction::name>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetDescription", "i", "s", getActionText<&AccessibleAction::description>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", getActionText<&AccessibleAction::keyBinding>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActions", "", "a(sss)", getActions, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DoAction", "i", "b", doAction, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

// The tables have static storage, so these pointers stay valid while a bus still refers to them.
const sd_bus_vtable* textVtable() { return kTextVtable; }
const sd_bus_vtable* actionVtable() { return kActionVtable; }

} // namespace toolkit::atspi
