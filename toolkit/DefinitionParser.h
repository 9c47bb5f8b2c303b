#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The window definition's text as a tree (the format is described in WindowDefinition.h).
// The parser knows the syntax only: which classes, properties and values exist is for the
// applier and the classes themselves.
namespace toolkit {

// A fault in a definition: `source:line: what 'word'`.
class DefinitionError : public std::runtime_error {
public:
    DefinitionError(const std::string& source, int line, const std::string& what, const std::string& word);
    [[nodiscard]] int line() const { return line_; }
    [[nodiscard]] const std::string& word() const { return word_; }

private:
    int line_;
    std::string word_;
};

// A property's value as written.
struct DefinitionValue {
    enum class Kind { Number, String, Name, Set } kind = Kind::Name;
    long long number = 0;
    std::string text;                 // a string without quotes and escapes, or a name
    std::vector<std::string> names;   // a set's members
    std::string word;                 // as written, for messages
};

// A component (the window or one of its controls) or one of its properties.
struct DefinitionNode {
    enum class Kind { Component, Property } kind = Kind::Component;
    int line = 0;
    std::string name;                      // the component's name, or the property's ("Font.Name")
    std::string className;                 // a component's
    DefinitionValue value;                 // a property's
    std::vector<DefinitionNode> children;  // a component's properties and components, in the order written
};

struct ParsedDefinition {
    std::optional<DefinitionNode> window;   // absent when the text opens none
    int lastLine = 1;                       // where faults of the whole text are reported
    // The first fault of syntax; the tree then holds what came before it. The applier
    // applies that part first so that a fault it finds earlier in the text is the one reported.
    std::optional<DefinitionError> fault;
};

[[nodiscard]] ParsedDefinition parseWindowDefinition(std::string_view source, std::string_view text);

} // namespace toolkit
