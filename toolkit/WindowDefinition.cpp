/*
 * Turns the text of a window definition into a form's properties and controls. The parsed tree is
 * walked in text order: a property goes to SetProperty of the form or control it stands under,
 * while a component is made, bound to its published field, handed to the form and then filled the
 * same way. A fault is thrown without rollback, so the form keeps what was applied before it.
 */
#include "toolkit/WindowDefinition.h"

#include "toolkit/DefinitionParser.h"
#include "toolkit/PropertyValue.h"
#include "toolkit/TForm.h"
#include "toolkit/TLabel.h"
#include "toolkit/TPaintBox.h"
#include "toolkit/TPublisher.h"

#include <memory>
#include <set>
#include <utility>

namespace toolkit {
namespace {

using MakeControl = std::unique_ptr<TControl> (*)(TForm& owner);

// The classes a definition may make on a form.
const std::pair<std::string_view, MakeControl> kControlClasses[] = {
    {"TPaintBox", [](TForm& owner) -> std::unique_ptr<TControl> { return std::make_unique<TPaintBox>(&owner); }},
    {"TLabel", [](TForm& owner) -> std::unique_ptr<TControl> { return std::make_unique<TLabel>(&owner); }},
};

// Makes the parsed components on the form, sets their properties through each class's own
// table and binds them to the form's fields, in the order the text gives them.
class Applier {
public:
    Applier(TForm& form, std::string_view source) : form_(form), source_(source) { form.publish(publisher_); }

    void run(const ParsedDefinition& parsed) {
        if (parsed.window) window(*parsed.window);
        // Thrown after the window is applied, so a fault met while applying is reported ahead of
        // the parser's.
        if (parsed.fault) throw *parsed.fault;
        // A published field that no component filled would keep its earlier value, so it is
        // refused here.
        for (const auto& [name, binder] : publisher_.fields())
            if (!bound_.contains(name)) fail(parsed.lastLine, "field not made by the definition:", name);
    }

private:
    [[noreturn]] void fail(int line, const std::string& what, const std::string& word) const {
        throw DefinitionError(std::string(source_), line, what, word);
    }

    void window(const DefinitionNode& node) {
        if (node.className != form_.ClassName())
            fail(node.line, "the window's class is " + std::string(form_.ClassName()) + ", not", node.className);
        // Named before its contents, because control() compares each component's name with the
        // form's.
        form_.SetName(node.name);
        contents(form_, node);
    }

    void contents(TComponent& target, const DefinitionNode& node) {
        for (const DefinitionNode& child : node.children) {
            if (child.kind == DefinitionNode::Kind::Property) {
                const PropertyValue value(child.value, child.name, source_, child.line, publisher_, form_.ClassName());
                if (!target.SetProperty(child.name, value))
                    fail(child.line, "unknown property of " + std::string(target.ClassName()) + ":", child.name);
            } else {
                // Controls nest one level deep: only the form itself takes components.
                if (&target != &form_)
                    fail(child.line, std::string(target.ClassName()) + " cannot hold components:", child.name);
                contents(control(child), child);
            }
        }
    }

    TControl& control(const DefinitionNode& node) {
        const std::string& name = node.name;
        if (form_.FindComponent(name) || name == form_.Name()) fail(node.line, "name used twice:", name);

        std::unique_ptr<TControl> made;
        for (const auto& [className, make] : kControlClasses)
            if (className == node.className) made = make(form_);
        if (!made) fail(node.line, "unknown class", node.className);

        const auto field = publisher_.fields().find(name);
        if (field == publisher_.fields().end())
            fail(node.line, "no field of that name in " + std::string(form_.ClassName()) + ":", name);
        // The binder stores a raw pointer while made still owns the control; if it refuses, made
        // destroys the control as the exception leaves.
        if (!field->second(made.get()))
            fail(node.line, "the field cannot hold a " + node.className + ":", name);
        bound_.insert(name);

        // Taken before the move below empties made.
        TControl* control = made.get();
        control->SetName(name);
        form_.Adopt(std::move(made));
        // Parented before contents() sets its properties, so a label's Caption can already report
        // its change to the form.
        control->SetParent(&form_);
        return *control;
    }

    TForm& form_;
    std::string_view source_;
    TPublisher publisher_;
    std::set<std::string, std::less<>> bound_;
};

} // namespace

void applyWindowDefinition(TForm& form, std::string_view source, std::string_view text) {
    Applier(form, source).run(parseWindowDefinition(source, text));
}

} // namespace toolkit
