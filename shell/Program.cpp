#include "shell/Program.h"

#include "graphics/Library.h"
#include "shell/Unit1.h"
#include "shell/resources/Resources.h"
#include "toolkit/Manifest.h"
#include "toolkit/TApplication.h"

#include <exception>
#include <optional>
#include <string_view>

namespace shell {
namespace {

// The graphics library's lifetime: started before everything else, shut down after it.
class GraphicsLibrary {
public:
    GraphicsLibrary() {
        const GdiplusStartupInput input;   // version 1, no callback, nothing suppressed
        FStatus = GdiplusStartup(&FToken, &input, nullptr);
    }
    ~GraphicsLibrary() {
        if (FStatus == graphics::Status::Ok) GdiplusShutdown(FToken);
    }
    GraphicsLibrary(const GraphicsLibrary&) = delete;
    GraphicsLibrary& operator=(const GraphicsLibrary&) = delete;
    [[nodiscard]] graphics::Status status() const { return FStatus; }

private:
    ULONG_PTR FToken = 0;
    graphics::Status FStatus = graphics::Status::GenericError;
};

} // namespace

void applyResources(TApplication& application) {
    application.SetThemed(toolkit::parseManifest(resources::manifest()).commonControls6);
    application.SetIcons(resources::icons());
}

int runProgram(const BackendFactory& makeBackend, std::ostream& err, const std::string& name, const AfterRun& afterRun) {
    const GraphicsLibrary library;
    if (library.status() != graphics::Status::Ok) {
        err << name << ": the graphics library did not start (" << graphics::statusName(library.status()) << ")\n";
        return 1;
    }
    std::optional<std::string> failure;
    int code = 0;
    try {
        TApplication application(makeBackend());
        applyResources(application);
        application.SetTitle(name);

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
        const std::string_view what = e.what();
        if (what.rfind(name + ":", 0) != 0) err << name << ": ";
        err << what << '\n';
        return 1;
    }
    if (failure) {
        err << *failure << '\n';
        return 1;
    }
    return code;
}

} // namespace shell
