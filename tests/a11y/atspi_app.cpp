// A small program on X11 (or on Wayland with --wayland) with the accessibility publisher: the
// toolkit's test form (a paint box with a label above it), whose paint box's move handler
// fails, so that every move over it raises the error box. Its client area is magenta, for a
// test to find it in a compositor's picture.
#include "TestForm.h"
#include "backends/wayland/WaylandBackend.h"
#include "backends/x11/X11Backend.h"
#include "toolkit/TApplication.h"
#include "toolkit/accessibility/AtspiPublisher.h"

#include <exception>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    const bool wayland = argc > 1 && std::string_view(argv[1]) == "--wayland";
    try {
        TApplication application(wayland ? backends::makeWaylandBackend({{"atspi_app", "atspi_app"}})
                                         : backends::makeX11Backend({{"atspi_app", "atspi_app"}}));
        application.SetAccessibility(toolkit::makeAtspiPublisher("atspi_app"));
        TTestForm* form = nullptr;
        application.CreateForm(form);
        form->throwOnMove = true;
        form->paintAction = [](TTestForm& f) { TTestForm::fill(f.Canvas()->Handle(), 0xFFFF00FFu); };
        application.Run();
        application.DestroyForms();
    } catch (const std::exception& e) {
        std::cerr << "atspi_app: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
