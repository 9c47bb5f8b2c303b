#pragma once

#include "toolkit/DefinitionParser.h"

#include <string_view>

class TForm;

// The window definition: a form, its components and their properties as text, applied to a
// form object when it is created. The format, one statement per line:
//
//     # a comment, to the end of the line (outside strings)
//     Form1: TForm1 {                  the window: its name and its class, which must be the form's
//         Caption = "Form1"            a property: number, "string" (UTF-8, \" and \\), name,
//         BorderIcons = [biSystemMenu] or a set of names in brackets
//         Font.Name = "Courier New"    a part of a property
//         OnDestroy = FormDestroy      an event, bound to the form's handler of that name
//         PaintBox1: TPaintBox {       a component, made by class name, bound to the field
//             Left = 0                 of that name; children are painted in this order
//         }
//     }
//
// Every component of the definition must have a field of its name and class in the form, and
// every field must be made. Property names, values and handlers are checked against what the
// classes and the form offer: each class keeps the table of its properties (SetProperty).
namespace toolkit {

// Makes the components, sets the properties and binds fields and handlers (form.publish()).
// Throws DefinitionError; on error the form may hold some of the components, and must not be shown.
void applyWindowDefinition(TForm& form, std::string_view source, std::string_view text);

} // namespace toolkit
