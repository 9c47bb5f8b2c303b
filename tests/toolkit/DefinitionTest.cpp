/*
 * Checks how a definition text becomes a live form, and how a faulty one is refused. Two tests
 * edit kTestDefinition by text replacement and apply it to a TTestForm, then read back properties,
 * fields and handlers, or compare the line and word of the DefinitionError. One runs the parser
 * alone and inspects its tree. The last two go through TApplication::CreateForm, where a refusal
 * must leave the caller's pointer and the main form null. Expected lines count from 1 in the
 * edited text, so adding a line to kTestDefinition shifts them.
 */
#include "TestForm.h"

#include "backends/offscreen/OffscreenBackend.h"
#include "toolkit/DefinitionParser.h"
#include "toolkit/TApplication.h"
#include "toolkit/WindowDefinition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(WindowDefinition, AppliesValuesOfEveryKind) {
    TTestForm form(nullptr);
    // The inner call edits the label's caption, the outer one the form's colour. Once C++ has read
    // the literal, the definition still holds escaped quotes and a doubled backslash, which
    // applying it must reduce to plain quotes and one backslash.
    const std::string text = replaced(replaced(kTestDefinition, "Caption = \"Hi\"", "Caption = \"a \\\"b\\\" \\\\ é\""),
                                      "    Color = clBtnFace", "    Color = clWindow\n    BorderIcons = [biSystemMenu, biHelp]\n    Font.Style = [fsBold]");
    toolkit::applyWindowDefinition(form, "test.def", text);
    EXPECT_EQ(form.Name(), "Main");
    EXPECT_EQ(form.Caption(), "Test");
    EXPECT_EQ(form.ClientWidth(), 200);
    EXPECT_EQ(form.Color(), clWindow);
    EXPECT_EQ(form.BorderIcons(), biSystemMenu | biHelp);
    EXPECT_EQ(form.Font()->Style(), fsBold);
    ASSERT_NE(form.Box, nullptr);
    ASSERT_NE(form.Text, nullptr);
    EXPECT_EQ(form.Box->Name(), "Box");
    EXPECT_EQ(form.Text->Caption(), u"a \"b\" \\ é");
    EXPECT_EQ(form.Text->Font()->Name(), "Courier New");
    // A font property of its own stops the label following the form's font; the box still does.
    EXPECT_FALSE(form.Text->ParentFont());
    EXPECT_TRUE(form.Box->ParentFont());
    EXPECT_EQ(&form.Box->paintFont(), form.Font());
    ASSERT_EQ(form.ControlCount(), 2);
    EXPECT_EQ(form.Controls(0), form.Box);
    EXPECT_EQ(form.Controls(1), form.Text);
    ASSERT_TRUE(form.Box->OnPaint);
    // Calling the event directly, without a window, shows that the name BoxPaint was bound to this
    // form's method.
    form.Box->OnPaint(form.Box);
    EXPECT_EQ(form.paints, 1);
}

// One faulty text and where its error must point. The word is compared exactly: an unterminated
// string keeps its opening quote, while a complete string of the wrong kind is named without
// quotes.
struct BadCase {
    const char* name;
    std::string text;
    int line;
    std::string word;
    const char* says = nullptr;   // a part of the message, where the wording matters
};

TEST(WindowDefinition, MalformedDefinitionsNameTheLineAndTheWord) {
    const std::string base = kTestDefinition;
    const std::string withoutLabel = replaced(base, base.substr(base.find("    Text: TLabel"), base.rfind("}") - base.find("    Text: TLabel")), "");
    const BadCase cases[] = {
        {"unknown class", replaced(base, "Box: TPaintBox {", "Box: TButton {"), 7, "TButton"},
        {"unknown property", replaced(base, "    Color = clBtnFace", "    Colour = clBtnFace"), 6, "Colour"},
        {"unknown value", replaced(base, "alBottom", "alMiddle"), 12, "alMiddle"},
        {"unknown set member", replaced(base, "    Color = clBtnFace", "    BorderIcons = [biSystemMenu, biClose]"), 6, "biClose"},
        {"name for a number", replaced(base, "ClientWidth = 200", "ClientWidth = wide"), 4, "wide"},
        {"number too large", replaced(base, "ClientWidth = 200", "ClientWidth = 99999999999999999999"), 4, "99999999999999999999", "out of range"},
        {"number too small", replaced(base, "Left = 10", "Left = -99999999999999999999"), 17, "-99999999999999999999", "out of range"},
        {"negative size", replaced(base, "        Width = 200", "        Width = -5"), 10, "-5"},
        {"number for a string", replaced(base, "Caption = \"Test\"", "Caption = 5"), 3, "5"},
        {"unknown handler", replaced(base, "OnPaint = BoxPaint", "OnPaint = BoxPain"), 13, "BoxPain"},
        {"handler of another kind", replaced(base, "OnPaint = BoxPaint", "OnPaint = BoxMove"), 13, "BoxMove"},
        {"no field of that name", replaced(base, "Box: TPaintBox {", "Box2: TPaintBox {"), 7, "Box2"},
        {"field of another class", replaced(base, "Text: TLabel {", "Text: TPaintBox {"), 16, "Text"},
        {"field not made", withoutLabel, 17, "Text"},
        {"malformed line", replaced(base, "Caption = \"Test\"", "Caption \"Test\""), 3, "Caption"},
        {"unexpected character", replaced(base, "Left = 10", "Left = 10;"), 17, ";"},
        {"text after the value", replaced(base, "Left = 10", "Left = 10 20"), 17, "20"},
        {"unterminated string", replaced(base, "\"Hi\"", "\"Hi"), 19, "\"Hi"},
        {"unknown escape", replaced(base, "\"Hi\"", "\"H\\i\""), 19, "\\i"},
        {"invalid UTF-8", replaced(base, "\"Hi\"", "\"H\xff\""), 19, "H\xff"},
        {"property given twice", replaced(base, "    Color = clBtnFace", "    Color = clBtnFace\n    Color = clWindow"), 7, "Color"},
        {"another window class", replaced(base, "Main: TTestForm {", "Main: TForm {"), 2, "TForm"},
        {"component in a component", replaced(base, "OnMouseMove = BoxMove", "OnMouseMove = BoxMove\n        Inner: TLabel {\n        }"), 15, "Inner"},
        {"a string for a control's name", replaced(base, "FocusControl = Box", "FocusControl = \"Box\""), 22, "Box"},
        {"missing brace", base.substr(0, base.rfind("}")), 24, "Main"},
        {"extra brace", base + "}\n", 25, "}"},
        {"second window", base + "Other: TTestForm {\n}\n", 25, "Other"},
        {"empty text", "# nothing\n", 2, "Name: Class {"},
        // The first fault in the text wins, whether of meaning (made when applied) or of syntax.
        {"a fault of meaning before one of syntax", replaced(base, "Box: TPaintBox {", "Box: TButton {") + "}\n", 7, "TButton"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh form for each case, as what stands before a fault may already have been applied.
        TTestForm form(nullptr);
        try {
            toolkit::applyWindowDefinition(form, "test.def", c.text);
            ADD_FAILURE() << "no error";
        } catch (const toolkit::DefinitionError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_EQ(e.word(), c.word) << e.what();
            // Searching backwards from position 0 can match only at the very start, so the message
            // must begin with file and line, such as "test.def:7: ".
            EXPECT_EQ(std::string(e.what()).rfind("test.def:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
            if (c.says) {
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            }
        }
    }
}

// No form is involved, so TW and TC need not exist: classes are looked up when a definition is
// applied. Properties and components share one list in the order written, which puts C at index 1,
// between A and B.
TEST(WindowDefinition, TheParserKeepsOrderNestingAndLines) {
    const toolkit::ParsedDefinition parsed = toolkit::parseWindowDefinition("t.def",
        "# comment\nW: TW {\n  A = 1\n  C: TC {\n    Font.Name = \"x\"\n  }\n  B = [p, q]\n}\n");
    ASSERT_FALSE(parsed.fault);
    ASSERT_TRUE(parsed.window);
    const toolkit::DefinitionNode& w = *parsed.window;
    EXPECT_EQ(w.line, 2);
    EXPECT_EQ(w.className, "TW");
    ASSERT_EQ(w.children.size(), 3u);
    const toolkit::DefinitionNode& c = w.children[1];
    EXPECT_EQ(w.children[0].name, "A");
    EXPECT_EQ(w.children[0].value.number, 1);
    EXPECT_EQ(c.kind, toolkit::DefinitionNode::Kind::Component);
    EXPECT_EQ(c.line, 4);
    ASSERT_EQ(c.children.size(), 1u);
    EXPECT_EQ(c.children[0].name, "Font.Name");
    EXPECT_EQ(c.children[0].line, 5);
    EXPECT_EQ(c.children[0].value.text, "x");
    EXPECT_EQ(w.children[2].line, 7);
    EXPECT_EQ(w.children[2].value.names, (std::vector<std::string>{"p", "q"}));
    // The text has eight newlines, and the empty line after the last one counts too.
    EXPECT_EQ(parsed.lastLine, 9);

    // A fault keeps what came before it, for the applier to apply first.
    const toolkit::ParsedDefinition cut = toolkit::parseWindowDefinition("t.def", "W: TW {\n  A = 1\n  A = 2\n");
    ASSERT_TRUE(cut.fault);
    EXPECT_EQ(cut.fault->line(), 3);
    ASSERT_TRUE(cut.window);
    EXPECT_EQ(cut.window->children.size(), 1u);
}

// An empty text used to be taken for no definition at all, leaving every field null.
TEST(WindowDefinition, AnEmptyTextIsRefusedLikeABlankLine) {
    TApplication app(std::make_unique<backends::OffscreenBackend>());
    for (const char* text : {"", "\n"}) {
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        // Set before CreateForm, because a form copies this text while it is constructed.
        TTestForm::DefaultDefinition = text;
        TTestForm* form = nullptr;
        try {
            app.CreateForm(form);
            ADD_FAILURE() << "no error";
        } catch (const toolkit::DefinitionError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("test.def:", 0), 0u) << e.what();
            EXPECT_EQ(e.word(), "Name: Class {") << e.what();
        }
        EXPECT_EQ(form, nullptr);
        EXPECT_EQ(app.MainForm(), nullptr);
    }
    // The default is shared by every TTestForm in the program, so it is put back for tests that
    // run later.
    TTestForm::DefaultDefinition = kTestDefinition;
}

TEST(WindowDefinition, AFaultyDefinitionLeavesNoFormAndShowsNothing) {
    auto owned = std::make_unique<backends::OffscreenBackend>();
    // Moving the unique_ptr leaves the backend where it is, so this reference still reaches it
    // once `owned` is empty.
    backends::OffscreenBackend& backend = *owned;
    TApplication app(std::move(owned));
    TTestForm* form = nullptr;
    struct TBadForm final : TForm {
        using TForm::TForm;
        std::string_view ClassName() const override { return "TBadForm"; }
        Definition definition() const override { return {"bad.def", "Main: TBadForm {\n    Colour = clRed\n}\n"}; }
    };
    TBadForm* bad = nullptr;
    EXPECT_THROW(app.CreateForm(bad), toolkit::DefinitionError);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(app.MainForm(), nullptr);
    // Without a main form Run has to return by itself: no window is open whose closing could end
    // it.
    app.Run();
    EXPECT_EQ(backend.openCount(), 0);
    // A good form made afterwards is the main form.
    app.CreateForm(form);
    EXPECT_EQ(app.MainForm(), form);
}

} // namespace
