#pragma once

#include "graphics/Surface.h"
#include "toolkit/Accessibility.h"
#include "toolkit/Backend.h"
#include "toolkit/TComponent.h"
#include "toolkit/TForm.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The application object: owns the backend and the forms, shows the main form (the first one
// created) and runs the event loop until it closes; destroying it destroys the forms, each
// after its OnDestroy, newest first. While it exists it is the global `Application`.
// The loop: each event is dispatched, then what became invalid is painted into a frame begun
// on the backend, which then shows it: the only place that drives a frame. Where the backend
// has no frame now, the form keeps its invalid area until the backend says one is ready, so
// that the loop never waits on the window system for a frame.
// A failure thrown by any handler is caught, shown in the backend's error box, and the loop
// goes on. Where the window system draws no frame (the backend's states say ownFrame), the
// application draws the main window's own around the client area, in the same frame, routes
// pointer input over it to it, and hands what the user begins there to the backend.
namespace toolkit::decorations {
class WindowFrame;
struct FrameIntent;
}

class TApplication final : public TComponent, private toolkit::AccessibleHost {
public:
    explicit TApplication(std::unique_ptr<toolkit::Backend> backend);
    ~TApplication() override;
    std::string_view ClassName() const override { return "TApplication"; }

    // The start-up step between the graphics library and the first form. The backend came
    // with the constructor, so nothing is left to prepare; it checks (in debug builds) that
    // no form exists yet, which is the order the program's start-up keeps.
    void Initialize();
    // Carried and ignored: see docs/CONVENTIONS.md.
    [[nodiscard]] bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool value) { FMainFormOnTaskBar = value; }
    // The title of error boxes; the main form's caption when empty.
    [[nodiscard]] const std::string& Title() const { return FTitle; }
    void SetTitle(std::string title) { FTitle = std::move(title); }
    // The main icon in several sizes, for the window.
    void SetIcons(std::vector<graphics::Surface> icons) { FIcons = std::move(icons); }
    // Whether forms get the themed look (the manifest asks for Common Controls 6).
    [[nodiscard]] bool Themed() const { return FThemed; }
    void SetThemed(bool themed) { FThemed = themed; }
    // Who publishes the main form and the error box to assistive technologies, from the
    // main form's first frame on (null: nobody). Set before Run.
    void SetAccessibility(std::unique_ptr<toolkit::Accessibility> accessibility) {
        FAccessibility = std::move(accessibility);
    }

    // Makes a form of class T, sets `reference` to it, applies its window definition.
    // The first form made becomes the main form. Throws what the definition throws,
    // leaving `reference` null and no form behind.
    template <class T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>(this);
        reference = form.get();
        try {
            adoptForm(std::move(form), [&reference] { reference = nullptr; });
        } catch (...) {
            reference = nullptr;
            throw;
        }
    }

    [[nodiscard]] TForm* MainForm() const { return FMainForm; }
    // Shows the main form and handles events until it closes or the window system goes.
    void Run();
    // Opens the main form's window (Run does it if not done yet).
    void ShowMainForm();
    // Waits for one event, handles it, paints and presents. False once the window is gone.
    bool HandleMessage();
    void Terminate() { FTerminated = true; }
    [[nodiscard]] bool Terminated() const { return FTerminated; }
    // Calls OnDestroy of every form, newest first, takes the window down, and destroys them.
    void DestroyForms();

    [[nodiscard]] toolkit::Backend& backend() { return *FBackend; }
    // Shows a failure in the error box.
    void ShowException(const std::string& message);

private:
    void adoptForm(std::unique_ptr<TForm> form, std::function<void()> forget);
    void dispatch(const toolkit::Event& event);
    void paint();
    [[nodiscard]] graphics::SizeI clientSize() const;
    void publishMainForm();
    // The frame of the client area for `size`: with a frame of our own, a view of the client
    // area's rectangle in the surface's frame (`whole`, if given, is set to that). Null: not now.
    toolkit::Frame* beginClientFrame(graphics::SizeI size, toolkit::Frame** whole = nullptr);
    void windowStatesChanged(const toolkit::WindowStates& states);
    void frameIntent(const toolkit::decorations::FrameIntent& intent);
    // Whether we draw the window's frame (else the window system does, or none is).
    [[nodiscard]] bool frameDrawn() const;
    // Whether a pointer event at `position` goes to the frame rather than the form.
    [[nodiscard]] bool toFrame(graphics::PointI position) const;
    [[nodiscard]] toolkit::AccessibleSnapshot accessibleSnapshot() const override;
    [[nodiscard]] Placement clientPlacement() const override;
    bool doAccessibleAction(std::string_view id, int index) override;
    void setWaitSource(toolkit::WaitSource* source) override;

    std::unique_ptr<toolkit::Backend> FBackend;
    std::unique_ptr<toolkit::Accessibility> FAccessibility;   // goes before the backend
    struct OwnedForm {
        std::unique_ptr<TForm> form;
        std::function<void()> forget;   // empties the caller's reference
    };
    std::vector<OwnedForm> FForms;
    TForm* FMainForm = nullptr;
    bool FMainFormOnTaskBar = false;
    bool FThemed = false;
    bool FShown = false;
    bool FPublished = false;
    bool FTerminated = false;
    std::string FTitle;
    std::vector<graphics::Surface> FIcons;
    std::vector<std::string> FPaintFailures;
    struct ErrorBox { std::string title, message; };
    std::optional<ErrorBox> FErrorBox;   // while showError shows it
    std::unique_ptr<toolkit::decorations::WindowFrame> FFrame;   // while we draw the frame
    toolkit::Frame FClientFrame;          // the client area's view of the frame begun last
    toolkit::ShiftBits FFormButtons = 0;  // held buttons that went down on the form
    graphics::SizeI FFrameSurface;        // what the frame was drawn for last
    graphics::DeviceScale FFrameScale{0};
    bool FFramePresented = false;
};

// The application object while one exists, else null.
extern TApplication* Application;
