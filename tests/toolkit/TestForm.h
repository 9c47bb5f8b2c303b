/*
 * Gives the toolkit tests a small form whose definition text, published names and handlers belong
 * together. Applying the text fills Box and Text through publish() and binds the handlers, which
 * count or record each call and then run an action if the test has set one. A test changes
 * DefaultDefinition before making a form, and the actions or throwOnMove afterwards.
 */
#pragma once

#include "toolkit/TForm.h"
#include "toolkit/TLabel.h"
#include "toolkit/TPaintBox.h"
#include "toolkit/TPublisher.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A form like the program's: a paint box along the bottom and a label in the strip above it.
inline constexpr const char* kTestDefinition = R"(# test window
Main: TTestForm {
    Caption = "Test"
    ClientWidth = 200
    ClientHeight = 100
    Color = clBtnFace
    Box: TPaintBox {
        Left = 0
        Top = 20
        Width = 200
        Height = 80
        Align = alBottom
        OnPaint = BoxPaint
        OnMouseMove = BoxMove
    }
    Text: TLabel {
        Left = 10
        Top = 2
        Caption = "Hi"
        Font.Name = "Courier New"
        Font.Height = -13
        FocusControl = Box
    }
}
)";

struct Move {
    TObject* sender;
    TShiftState shift;
    int x, y;
};

class TTestForm final : public TForm {
public:
    TPaintBox* Box = nullptr;
    TLabel* Text = nullptr;

    using TForm::TForm;
    std::string_view ClassName() const override { return "TTestForm"; }
    // A definition can refer only to the names given here. kTestDefinition does not use Gone, so a
    // test adds "OnDestroy = Gone" to hear of the form's end.
    void publish(TPublisher& p) override {
        p.field("Box", Box);
        p.field("Text", Text);
        p.handler("BoxPaint", this, &TTestForm::BoxPaint);
        p.handler("BoxMove", this, &TTestForm::BoxMove);
        p.handler("Gone", this, &TTestForm::Gone);
    }
    Definition definition() const override { return {"test.def", definitionText}; }

    void BoxPaint(TObject*) {
        ++paints;
        if (paintAction) paintAction(*this);
    }
    void BoxMove(TObject* sender, TShiftState shift, int x, int y) {
        // Recorded before the action and the throw, so a move whose handler fails still counts.
        moves.push_back({sender, shift, x, y});
        if (moveAction) moveAction(*this);
        if (throwOnMove) throw std::runtime_error("the move handler failed");
    }
    void Gone(TObject*) {
        ++destroyed;
        if (goneAction) goneAction();
    }

    // Fills every pixel the context reaches.
    static void fill(HDC dc, graphics::ARGB color) {
        // The far edges are exclusive, so an empty clip draws nothing.
        for (int y = dc->clip.y; y < dc->clip.bottom(); ++y)
            for (int x = dc->clip.x; x < dc->clip.right(); ++x) dc->surface->setPixel(x, y, color);
    }

    // What the next form made reads as its definition.
    static inline std::string DefaultDefinition = kTestDefinition;
    // Initialised after TForm's constructor has run, so definition() can be read only once the
    // form is fully constructed.
    std::string definitionText = DefaultDefinition;
    std::function<void(TTestForm&)> paintAction;
    std::function<void()> goneAction;
    std::function<void(TTestForm&)> moveAction;
    std::vector<Move> moves;
    bool throwOnMove = false;
    int paints = 0;
    int destroyed = 0;
};
