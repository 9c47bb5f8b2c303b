/*
 * Turns a parsed value into the type a property setter asks for, or throws an error that carries
 * the source and line. Each reading checks the value's kind before using it; numbers are then
 * checked for range, strings for encoding, and names are looked up in a table or among the
 * publisher's handlers.
 */
#include "toolkit/PropertyValue.h"

#include "graphics/Surface.h"
#include "toolkit/TPublisher.h"
#include "toolkit/Utf8.h"

#include <map>

namespace toolkit {

void PropertyValue::fail(const std::string& what, const std::string& word) const {
    throw DefinitionError(std::string(source_), line_, what, word);
}

// Both bounds are allowed: number(0, 10) takes 10, but 12 fails with "must lie in [0, 10], not"
// and the word as written.
long long PropertyValue::number(long long low, long long high) const {
    if (value_.kind != DefinitionValue::Kind::Number) fail(property_ + " takes a whole number, not", value_.word);
    if (value_.number < low || value_.number > high)
        fail(property_ + " must lie in [" + std::to_string(low) + ", " + std::to_string(high) + "], not", value_.word);
    return value_.number;
}

int PropertyValue::coordinate() const {
    return static_cast<int>(number(-graphics::Surface::kMaxDimension, graphics::Surface::kMaxDimension));
}

int PropertyValue::extent() const { return static_cast<int>(number(0, graphics::Surface::kMaxDimension)); }

// The lookup compares exactly, so "true" in lower case is refused.
bool PropertyValue::boolean() const { return name<bool>({{"True", true}, {"False", false}}); }

// The conversion serves only as the check: its result is dropped and the original bytes are
// returned.
std::string PropertyValue::string() const {
    if (value_.kind != DefinitionValue::Kind::String) fail(property_ + " takes a \"string\", not", value_.word);
    std::u16string check;
    if (!utf8ToUtf16(value_.text, check)) fail(property_ + " is not valid UTF-8:", value_.word);
    return value_.text;
}

// Only the kind is checked here; whether anything bears that name is left to the caller.
std::string PropertyValue::identifier() const {
    if (value_.kind != DefinitionValue::Kind::Name) fail(property_ + " takes a name, not", value_.word);
    return value_.text;
}

std::u16string PropertyValue::utf16() const {
    std::u16string text;
    if (!utf8ToUtf16(string(), text)) fail(property_ + " is not valid UTF-8:", value_.word);
    return text;
}

TColor PropertyValue::color() const {
    return name<TColor>({{"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clWindow", clWindow},
                         {"clBtnText", clBtnText}, {"clBlack", clBlack}, {"clWhite", clWhite}});
}

namespace {

// Looks in the map of the wanted handler type first. Once that fails, a name found in either map
// must belong to the other type, so a notify handler given to a mouse-move property is reported as
// not fitting rather than as missing. fail() does not return, so no value is needed at the end.
template <class F>
F findHandler(const PropertyValue& self, const DefinitionValue& v, const std::string& property,
              const std::map<std::string, F, std::less<>>& handlers, const TPublisher& publisher,
              std::string_view formClass) {
    if (v.kind != DefinitionValue::Kind::Name) self.fail(property + " takes a handler name, not", v.word);
    const auto it = handlers.find(v.text);
    if (it != handlers.end()) return it->second;
    const bool elsewhere = publisher.notifyHandlers().contains(v.text) || publisher.mouseMoveHandlers().contains(v.text);
    self.fail(elsewhere ? "the handler does not fit " + property + ":"
                        : "no handler of that name in " + std::string(formClass) + ":", v.text);
}

} // namespace

TNotifyEvent PropertyValue::notifyHandler() const {
    return findHandler(*this, value_, property_, publisher_.notifyHandlers(), publisher_, formClass_);
}

TMouseMoveEvent PropertyValue::mouseMoveHandler() const {
    return findHandler(*this, value_, property_, publisher_.mouseMoveHandlers(), publisher_, formClass_);
}

} // namespace toolkit
