#pragma once

#include "toolkit/DefinitionParser.h"
#include "toolkit/TColor.h"
#include "toolkit/TControl.h"

#include <initializer_list>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

class TPublisher;

namespace toolkit {

template <class E>
using NameTable = std::initializer_list<std::pair<std::string_view, E>>;

// One property's value from a window definition, as a class's setter receives it. Each
// reading checks the kind and range the property takes and throws DefinitionError at the
// property's line, naming the property; handlers are looked up among those the form publishes.
class PropertyValue {
public:
    PropertyValue(const DefinitionValue& value, const std::string& property, std::string_view source, int line,
                  const TPublisher& publisher, std::string_view formClass)
        : value_(value), property_(property), source_(source), line_(line), publisher_(publisher),
          formClass_(formClass) {}

    [[noreturn]] void fail(const std::string& what, const std::string& word) const;

    [[nodiscard]] long long number(long long low, long long high) const;
    // A position or a size that a surface can hold.
    [[nodiscard]] int coordinate() const;
    [[nodiscard]] int extent() const;
    [[nodiscard]] bool boolean() const;
    // UTF-8, checked.
    [[nodiscard]] std::string string() const;
    [[nodiscard]] std::u16string utf16() const;
    // A bare name such as another component's.
    [[nodiscard]] std::string identifier() const;
    [[nodiscard]] TColor color() const;
    [[nodiscard]] TNotifyEvent notifyHandler() const;
    [[nodiscard]] TMouseMoveEvent mouseMoveHandler() const;

    template <class E>
    [[nodiscard]] E name(NameTable<E> table) const {
        return lookup(value_.kind, value_.text, value_.word, table);
    }
    // The members' values or-ed together.
    template <class E>
    [[nodiscard]] unsigned set(NameTable<E> table) const {
        if (value_.kind != DefinitionValue::Kind::Set) fail(property_ + " takes a set like [a, b], not", value_.word);
        unsigned bits = 0;
        for (const std::string& n : value_.names)
            bits |= static_cast<unsigned>(lookup(DefinitionValue::Kind::Name, n, n, table));
        return bits;
    }

private:
    template <class E>
    E lookup(DefinitionValue::Kind kind, const std::string& text, const std::string& word, NameTable<E> table) const {
        if (kind != DefinitionValue::Kind::Name) fail(property_ + " takes a name, not", word);
        for (const auto& [n, value] : table)
            if (n == text) return value;
        fail("unknown value of " + property_ + ":", word);
    }

    const DefinitionValue& value_;
    const std::string& property_;
    std::string_view source_;
    int line_;
    const TPublisher& publisher_;
    std::string_view formClass_;
};

// A class's properties by name: what the window definition may set on it.
template <class T>
struct PropertySetter {
    std::string_view name;
    void (*set)(T& target, const PropertyValue& value);
};

// Sets `name` from the table; false if the table has no such property.
template <class T, std::size_t N>
bool setFromTable(const PropertySetter<T> (&table)[N], T& target, std::string_view name, const PropertyValue& value) {
    for (const PropertySetter<T>& p : table)
        if (p.name == name) {
            p.set(target, value);
            return true;
        }
    return false;
}

} // namespace toolkit
