#include "shell/Unit1.h"

#include "regions/Regions.h"
#include "toolkit/TPublisher.h"

#include <cstddef>

extern const unsigned char unit1_def[];
extern const std::size_t unit1_def_size;

TForm1* Form1 = nullptr;

std::string_view TForm1::embeddedDefinition() {
    return {reinterpret_cast<const char*>(unit1_def), unit1_def_size};
}

std::string_view TForm1::DefinitionText = TForm1::embeddedDefinition();

void TForm1::publish(TPublisher& publisher) {
    publisher.field("PaintBox1", PaintBox1);
    publisher.field("Label1", Label1);
    publisher.handler("FormDestroy", this, &TForm1::FormDestroy);
    publisher.handler("PaintBox1Paint", this, &TForm1::PaintBox1Paint);
    publisher.handler("PaintBox1MouseMove", this, &TForm1::PaintBox1MouseMove);
}

void TForm1::FormDestroy(TObject*) { regions::release(FGPResion1, FGPResion2); }

// Draws on the form's canvas, which here is the whole client area, not the paint area.
void TForm1::PaintBox1Paint(TObject*) {
    regions::paint(Canvas()->Handle(), FGPResion1, FGPResion2, PaintBox1->Left(), PaintBox1->Top());
}

// Above scale 1 the report is made at the device pixel under the pointer (regions::hitReport).
void TForm1::PaintBox1MouseMove(TObject*, TShiftState, int X, int Y) {
    Label1->SetCaption(regions::hitReport(FGPResion1.get(), FGPResion2.get(),
                                          X + PaintBox1->Left(), Y + PaintBox1->Top(), PointerDevicePixel()));
}
