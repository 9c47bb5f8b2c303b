// The program's main window made from an arbitrary window definition, on the offscreen
// backend, as the program makes it: a definition is either refused with a DefinitionError,
// or gives a form that shows, paints, follows the pointer, resizes and closes without a
// failure in its handlers and with every graphics object released at shutdown.

#include "backends/offscreen/OffscreenBackend.h"
#include "graphics/Library.h"
#include "shell/Program.h"
#include "shell/Unit1.h"
#include "toolkit/TApplication.h"
#include "toolkit/WindowDefinition.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "definition fuzz: %s\n", what.c_str());
    std::abort();
}

// Frames of this many pixels or more are not driven: the frame and the backend's copy of
// it would pass the fuzzer's memory limit (a side of 16384 is allowed), and large frames are
// tested elsewhere. The definition has been read by then.
constexpr long long kMaxDrivenPixels = 1LL << 22;

void drive(TApplication& app, backends::OffscreenBackend& backend) {
    const int w = Form1->ClientWidth(), h = Form1->ClientHeight();
    app.ShowMainForm();
    // Over the corners, the middle, the paint box and just outside the client area.
    const graphics::PointI points[] = {{0, 0}, {w / 2, h / 2}, {w - 1, h - 1}, {-1, -1}, {w, h}, {w / 3, h - 2}};
    const auto moveAround = [&] {
        for (const graphics::PointI p : points) backend.postMove(p);
        if (Form1->PaintBox1) {
            const graphics::RectI box = Form1->PaintBox1->BoundsRect();
            backend.postMove({box.x + box.width / 2, box.y + box.height / 2});
        }
    };
    moveAround();
    backend.postButton({w / 2, h / 2}, true);
    backend.postMove({w / 4, h / 4}, toolkit::ssLeft);
    backend.postButton({w / 4, h / 4}, false);
    backend.postExpose({0, 0, w, h});
    backend.postResize({w + 37, h / 2 + 1});
    moveAround();
    backend.postResize({1, 1});
    backend.postResize({0, 0});
    backend.postResize({w, h});
    moveAround();
    backend.postClose();
    while (app.HandleMessage()) {
    }
    if (!backend.errors().empty()) fail("a handler failed: " + backend.errors().front().message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TForm1::DefinitionText = text;

    {
        const graphics::LibraryGuard library;
        if (library.status() != graphics::Status::Ok) fail("the graphics library did not start");
        backends::OffscreenBackend::Options options;
        options.keepFrames = false;
        auto owned = std::make_unique<backends::OffscreenBackend>(options);
        backends::OffscreenBackend& backend = *owned;
        TApplication app(std::move(owned));
        shell::applyResources(app);
        app.Initialize();
        app.SetMainFormOnTaskBar(true);
        bool made = false;
        try {
            app.CreateForm(Form1);
            made = true;
        } catch (const toolkit::DefinitionError& e) {
            const std::string what = e.what();
            if (what.rfind("Unit1.def:", 0) != 0 || what.find('\n') != std::string::npos)
                fail("not one line naming where: \"" + what + "\"");
        }
        if (made) {
            if (Form1 == nullptr) fail("the form was made but Form1 is null");
            if (Form1->PaintBox1 == nullptr || Form1->Label1 == nullptr)
                fail("a definition was accepted without making every field");
            if (static_cast<long long>(Form1->ClientWidth()) * Form1->ClientHeight() < kMaxDrivenPixels)
                drive(app, backend);
        } else if (Form1 != nullptr || app.MainForm() != nullptr) {
            fail("a refused definition left a form behind");
        }
    }
    if (graphics::liveObjectsAtLastShutdown() != graphics::LiveObjects{}) fail("graphics objects outlived the program");
    return 0;
}
