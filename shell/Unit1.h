#pragma once

#include "graphics/TGPRegion.h"
#include "toolkit/TForm.h"
#include "toolkit/TLabel.h"
#include "toolkit/TPaintBox.h"

#include <memory>
#include <string_view>

// The main window: a paint area showing the two circles and a label reporting which of them
// hold the pointer. Its components come from its window definition (Unit1.def, carried in
// the program), bound by name to the fields and handlers below. The region pair is empty
// until the first paint, rebuilt by every paint, and released when the form is destroyed.
class TForm1 final : public TForm {
public:                                   // bound by name from the window definition
    TPaintBox* PaintBox1 = nullptr;       // owned by the form, like every component
    TLabel* Label1 = nullptr;

    using TForm::TForm;
    std::string_view ClassName() const override { return "TForm1"; }

    void FormDestroy(TObject* Sender);
    void PaintBox1Paint(TObject* Sender);
    void PaintBox1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);

    void publish(TPublisher& publisher) override;
    Definition definition() const override { return {"Unit1.def", DefinitionText}; }

    // The embedded window definition; tests may point it at another text.
    static std::string_view DefinitionText;
    static std::string_view embeddedDefinition();

private:
    std::unique_ptr<TGPRegion> FGPResion1;   // empty until the first paint
    std::unique_ptr<TGPRegion> FGPResion2;
};

extern TForm1* Form1;
