#include "toolkit/TApplication.h"

#include "toolkit/WindowMemoryError.h"

#include <cassert>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>

TApplication* Application = nullptr;

TApplication::TApplication(std::unique_ptr<toolkit::Backend> backend)
    : TComponent(nullptr), FBackend(std::move(backend)) {
    Application = this;
}

TApplication::~TApplication() {
    DestroyForms();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() { assert(FForms.empty() && "Initialize comes before the first CreateForm"); }

void TApplication::adoptForm(std::unique_ptr<TForm> form, std::function<void()> forget) {
    TForm* raw = form.get();
    raw->SetThemed(FThemed);
    raw->loadDefinition();
    FForms.push_back({std::move(form), std::move(forget)});
    if (!FMainForm) FMainForm = raw;
}

void TApplication::ShowMainForm() {
    if (FShown || !FMainForm) return;
    FShown = true;
    toolkit::WindowOptions options = FMainForm->windowOptions();
    options.icons = FIcons;
    FBackend->openWindow(options);
    FMainForm->setFrameSource([this](graphics::SizeI size) { return FBackend->beginFrame(size); });
    FMainForm->Realign();
    FMainForm->Invalidate();
}

void TApplication::publishMainForm() {
    FPublished = true;
    FMainForm->setAccessibleObserver([this](const toolkit::AccessibleUpdate& update) { FAccessibility->changed(update); },
                                     [this] { return FAccessibility->wantsChanges(); });
    FAccessibility->formShown(*this);
}

toolkit::AccessibleSnapshot TApplication::accessibleSnapshot() const {
    toolkit::AccessibleSnapshot snapshot;
    if (!FMainForm) return snapshot;
    snapshot.nodes = FMainForm->accessibleNodes();
    snapshot.windows.push_back(snapshot.nodes.front().id);
    if (FErrorBox) {
        // The box, not the frame, takes the input while it is up.
        for (toolkit::AccessibleNode& node : snapshot.nodes) node.states &= ~(toolkit::kAccessibleActive | toolkit::kAccessibleFocused);
        for (auto& node : toolkit::describeErrorBox(FErrorBox->title, FErrorBox->message))
            snapshot.nodes.push_back(std::move(node));
        snapshot.windows.emplace_back(toolkit::kErrorBoxId);
    }
    return snapshot;
}

toolkit::AccessibleHost::Placement TApplication::clientPlacement() const {
    Placement placement;
    if (const auto client = FBackend->clientOnScreen()) placement.origin = graphics::PointI{client->x, client->y};
    placement.scale = FBackend->screenPixelsPerLogical();
    return placement;
}

bool TApplication::doAccessibleAction(std::string_view id, int index) {
    if (FErrorBox && index == 0 && id == std::string(toolkit::kErrorBoxId) + ".OK") {
        FBackend->dismissError();
        return true;
    }
    // While the box is up the form takes no input, from a screen reader either.
    return !FErrorBox && FMainForm != nullptr && FMainForm->doAccessibleAction(id, index);
}

void TApplication::setWaitSource(toolkit::WaitSource* source) { FBackend->setWaitSource(source); }

void TApplication::Run() {
    if (!FMainForm) return;
    ShowMainForm();
    while (!FTerminated && HandleMessage()) {
    }
}

bool TApplication::HandleMessage() {
    if (!FShown) ShowMainForm();
    std::optional<toolkit::Event> event = FBackend->waitEvent();
    if (!event) {
        FTerminated = true;
        return false;
    }
    try {
        dispatch(*event);
    } catch (const std::exception& e) {
        ShowException(e.what());
    } catch (...) {
        ShowException("unknown failure in an event handler");
    }
    if (!FTerminated) paint();
    // After the first frame: a screen reader has nothing to read before the window shows,
    // and the window shows no later for it.
    if (FAccessibility && !FPublished && FShown && !FTerminated) publishMainForm();
    return true;
}

void TApplication::dispatch(const toolkit::Event& event) {
    TForm* form = FMainForm;
    if (!form) return;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, toolkit::ExposeEvent>) form->Invalidate(e.area);
            else if constexpr (std::is_same_v<E, toolkit::PointerMoveEvent>) form->pointerMoved(e.position, e.shift, e.device);
            else if constexpr (std::is_same_v<E, toolkit::ButtonEvent>) form->buttonChanged(e.position, e.button, e.pressed);
            else if constexpr (std::is_same_v<E, toolkit::ResizeEvent>) form->resizeClient(e.clientSize);
            else if constexpr (std::is_same_v<E, toolkit::CloseEvent>) Terminate();
            else if constexpr (std::is_same_v<E, toolkit::FocusEvent>) form->SetActive(e.focused);
            // Leaving the window changes nothing: the label keeps the last move's text.
        },
        event);
}

graphics::SizeI TApplication::clientSize() const {
    return {FMainForm->ClientWidth(), FMainForm->ClientHeight()};
}

void TApplication::paint() {
    if (!FMainForm || !FMainForm->hasInvalid()) return;
    FPaintFailures.clear();
    // Where the last frame ended had this size, the frame begun holds its pixels; a size
    // change began the frame for the new size already, so only the first frame finds none.
    const graphics::SizeI size = clientSize();
    toolkit::Frame* frame = nullptr;
    try {
        frame = FBackend->beginFrame(size);
    } catch (const std::bad_alloc&) {
        ShowException(toolkit::WindowMemoryError(size).what());
        return;
    }
    // Not now: what is invalid stays so, and is painted after the backend's FrameReadyEvent.
    if (frame == nullptr) return;
    const graphics::RectI damage = FMainForm->paintInvalid(*frame, FPaintFailures);
    FBackend->endFrame(damage);
    // Shown after the frame, so the box appears over the finished picture.
    for (const std::string& message : FPaintFailures) ShowException(message);
}

void TApplication::ShowException(const std::string& message) {
    const std::string& title = !FTitle.empty() ? FTitle : FMainForm ? FMainForm->Caption() : FTitle;
    const bool nested = FErrorBox.has_value();
    if (!nested) FErrorBox = ErrorBox{title, message};
    if (FPublished && !nested) FAccessibility->changed(toolkit::WindowAdded{std::string(toolkit::kErrorBoxId)});
    FBackend->showError(title, message);
    if (nested) return;
    FErrorBox.reset();
    if (FPublished) FAccessibility->changed(toolkit::WindowRemoved{std::string(toolkit::kErrorBoxId)});
}

void TApplication::DestroyForms() {
    while (!FForms.empty()) {
        OwnedForm owned = std::move(FForms.back());
        FForms.pop_back();
        try {
            owned.form->DoDestroy();
        } catch (const std::exception& e) {
            if (FShown) ShowException(e.what());
        } catch (...) {
            if (FShown) ShowException("unknown failure in a destroy handler");
        }
        if (owned.form.get() == FMainForm) {
            if (FPublished) {
                FPublished = false;
                FAccessibility->formClosing();
                FMainForm->setAccessibleObserver({});
            }
            if (FShown) FBackend->closeWindow();
            FShown = false;
            FMainForm = nullptr;
        }
        owned.forget();
        owned.form.reset();
    }
}
