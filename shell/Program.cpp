#include "shell/Program.h"

#include "graphics/Library.h"
#include "shell/Unit1.h"
#include "shell/resources/Resources.h"
#include "toolkit/Manifest.h"
#include "toolkit/TApplication.h"
#include "toolkit/TextEngine.h"

#include <exception>
#include <new>
#include <optional>
#include <string_view>

namespace shell {

void applyResources(TApplication& application) {
    application.SetThemed(toolkit::parseManifest(resources::manifest()).commonControls6);
    application.SetIcons(resources::icons());
}

int runProgram(const BackendFactory& makeBackend, const ErrorSink& err, const std::string& name, const AfterRun& afterRun,
               const AccessibilityFactory& makeAccessibility) {
    // Started before everything else, shut down after it.
    const graphics::LibraryGuard library;
    if (library.status() != graphics::Status::Ok) {
        err(name + ": the graphics library did not start (" + graphics::statusName(library.status()) + ")\n");
        return 1;
    }
    std::optional<std::string> failure;
    int code = 0;
    toolkit::TextEngine::setProgramName(name);
    // The fonts load while the backend reaches its window system and the window opens.
    toolkit::TextEngine::startLoading();
    try {
        TApplication application(makeBackend());
        applyResources(application);
        application.SetTitle(name);
        if (makeAccessibility) application.SetAccessibility(makeAccessibility());

        Application->Initialize();
        Application->SetMainFormOnTaskBar(true);
        Application->CreateForm(Form1);
        Application->Run();

        failure = Application->backend().failure();
        if (!failure && afterRun) code = afterRun();
        // The windows go now, while the graphics library still runs: FormDestroy releases the regions.
        Application->DestroyForms();
    } catch (const std::exception& e) {
        // One line that names the program; the backend's messages already do.
        // A bare std::bad_alloc says only its type; one that knows what it could not have says it.
        const bool bare = dynamic_cast<const std::bad_alloc*>(&e) && std::string_view(e.what()) == std::bad_alloc().what();
        const std::string what = bare ? "not enough memory" : e.what();
        err((what.rfind(name + ":", 0) != 0 ? name + ": " : std::string()) + what + '\n');
        return 1;
    }
    if (failure) {
        err(*failure + '\n');
        return 1;
    }
    return code;
}

} // namespace shell
