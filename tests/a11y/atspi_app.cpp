// A small program on the X11 backend with the accessibility publisher: the toolkit's test form
// (a paint box with a label above it), whose paint box's move handler fails, so that every
// move over it raises the error box.
#include "TestForm.h"
#include "backends/x11/X11Backend.h"
#include "toolkit/TApplication.h"
#include "toolkit/accessibility/AtspiPublisher.h"

#include <exception>
#include <iostream>

int main() {
    try {
        TApplication application(backends::makeX11Backend({"atspi_app", "atspi_app"}));
        application.SetAccessibility(toolkit::makeAtspiPublisher("atspi_app"));
        TTestForm* form = nullptr;
        application.CreateForm(form);
        form->throwOnMove = true;
        application.Run();
        application.DestroyForms();
    } catch (const std::exception& e) {
        std::cerr << "atspi_app: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
