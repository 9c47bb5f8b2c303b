/*
 * Runs a windowed program around one backend: HandleMessage takes an event, dispatch passes it to
 * the main form or to the window frame drawn here, and paint then draws what became invalid. Forms
 * join through adoptForm and leave through DestroyForms. FShown, FPublished and FTerminated gate
 * the steps: window states are ignored until the window is shown, and the form is published to
 * assistive technologies only after that. Form coordinates start at the client area, so whatever
 * crosses to the whole surface is shifted by the frame's border.
 */
#include "toolkit/TApplication.h"

#include "graphics/Bands.h"

#include "toolkit/WindowMemoryError.h"
#include "toolkit/decorations/WindowFrame.h"

#include <cassert>
#include <chrono>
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
    // Done here, while the members still exist: taking the forms down uses the backend, the
    // accessibility object and FMainForm.
    DestroyForms();
    // A later TApplication may have taken over the global pointer, so it is cleared only if it
    // still names this object.
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() { assert(FForms.empty() && "Initialize comes before the first CreateForm"); }

// The order matters when loadDefinition throws: the form is in neither FForms nor FMainForm yet,
// so the unique_ptr destroys it on the way out and the next form created can still become the main
// one.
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
    options.drawsFrame = true;
    FBackend->openWindow(options);
    // Drawing outside a paint gets the client area's view, not the whole surface, so form
    // coordinates stay right with a border around them.
    FMainForm->setFrameSource([this](graphics::SizeI size) { return beginClientFrame(size); });
    FMainForm->Realign();
    FMainForm->Invalidate();
}

void TApplication::publishMainForm() {
    // Raised before formShown, so that publishing happens once and an error box shown from here on
    // is announced too.
    FPublished = true;
    FMainForm->setAccessibleObserver([this](const toolkit::AccessibleUpdate& update) { FAccessibility->changed(update); },
                                     [this] { return FAccessibility->wantsChanges(); });
    FAccessibility->formShown(*this);
}

bool TApplication::frameDrawn() const { return FFrame != nullptr && FFrame->isShown(); }

toolkit::AccessibleSnapshot TApplication::accessibleSnapshot() const {
    toolkit::AccessibleSnapshot snapshot;
    if (!FMainForm) return snapshot;
    snapshot.nodes = FMainForm->accessibleNodes();
    // The first node stands for the window. The frame's nodes and the close action below are
    // attached to it, so accessibleNodes() must return at least one.
    snapshot.windows.push_back(snapshot.nodes.front().id);
    if (FFrame) {
        // The title bar after the controls, so that theirs stay the indices they have without it.
        auto nodes = FFrame->accessibleNodes(snapshot.nodes.front().id, clientSize());
        if (!nodes.empty()) {
            // The window is the client area and the frame's border around it.
            const toolkit::FrameInsets b = FFrame->layout().border;
            const graphics::SizeI client = clientSize();
            // Bounds are relative to the client area, hence the negative origin. With a border of
            // 4 left, right and bottom and 30 on top, a 300 by 200 client gives {-4, -30, 308,
            // 234}.
            snapshot.nodes.front().bounds = {-b.left, -b.top, client.width + b.left + b.right,
                                             client.height + b.top + b.bottom};
            snapshot.nodes.front().children.push_back(nodes.front().id);
            for (auto& node : nodes) snapshot.nodes.push_back(std::move(node));
        }
    }
    // Where the window system draws the frame, the window itself offers its close, with the
    // shortcut that closes it; the Close button of a frame of ours carries both otherwise.
    if (!frameDrawn()) snapshot.nodes.front().actions.push_back({"close", "Closes the window", "<Control>w"});
    if (FErrorBox) {
        // The box, not the frame, takes the input while it is up.
        for (toolkit::AccessibleNode& node : snapshot.nodes) node.states &= ~(toolkit::kAccessibleActive | toolkit::kAccessibleFocused);
        // Appended after the loop above has cleared the active and focused bits, so the box's
        // nodes keep the states they come with.
        for (auto& node : toolkit::describeErrorBox(FErrorBox->title, FErrorBox->message))
            snapshot.nodes.push_back(std::move(node));
        snapshot.windows.emplace_back(toolkit::kErrorBoxId);
    }
    return snapshot;
}

toolkit::AccessibleHost::Placement TApplication::clientPlacement() const {
    Placement placement;
    // The origin stays unset when the backend cannot tell where the client area lies on the
    // screen.
    if (const auto client = FBackend->clientOnScreen()) placement.origin = graphics::PointI{client->x, client->y};
    placement.scale = FBackend->screenPixelsPerLogical();
    if (FFrame && FFrame->isShown()) {
        const toolkit::FrameInsets border = FFrame->layout().border;
        placement.clientInWindow = {border.left, border.top};
    }
    return placement;
}

bool TApplication::doAccessibleAction(std::string_view id, int index) {
    if (FErrorBox && index == 0 && id == std::string(toolkit::kErrorBoxId) + ".OK") {
        FBackend->dismissError();
        return true;
    }
    // While the box is up the form takes no input, from a screen reader either.
    if (FErrorBox || FMainForm == nullptr) return false;
    const std::string window = FMainForm->accessibleNodes().front().id;
    // Must match where accessibleSnapshot() offers the close action: on the frame's Close button
    // when the frame is drawn here, on the window node otherwise.
    if (index == 0 && (frameDrawn() ? id == toolkit::decorations::WindowFrame::closeButtonId(window) : id == window)) {
        Terminate();
        return true;
    }
    return FMainForm->doAccessibleAction(id, index);
}

void TApplication::setWaitSource(toolkit::WaitSource* source) { FBackend->setWaitSource(source); }

void TApplication::Run() {
    if (!FMainForm) return;
    ShowMainForm();
    // FTerminated is tested before each wait, so a Terminate() from a handler ends the loop
    // without needing another event.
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
    // A failing handler costs only its own event: the message is shown, and painting and the loop
    // go on.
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
    // Event kinds without a branch do nothing here. A FrameReadyEvent is one: it works because
    // HandleMessage calls paint() after the dispatch, which then finds the area still invalid.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, toolkit::ExposeEvent>) form->Invalidate(e.area);
            else if constexpr (std::is_same_v<E, toolkit::PointerMoveEvent>) {
                if (toFrame(e.position)) {
                    FBackend->setPointerShape(FFrame->cursorAt(e.position, clientSize()));
                    frameIntent(FFrame->pointerMoved(e.position, clientSize()));
                } else {
                    // The pointer may have come straight from the border, so the shape set there
                    // is undone and the frame is told that the pointer left.
                    FBackend->setPointerShape(toolkit::PointerShape::Arrow);
                    if (FFrame) frameIntent(FFrame->pointerLeft());
                    form->pointerMoved(e.position, e.shift, e.device);
                }
            } else if constexpr (std::is_same_v<E, toolkit::ButtonEvent>) {
                if (toFrame(e.position)) {
                    // The steady clock never runs backwards, so the time between two presses stays
                    // right when the system clock is set.
                    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch());
                    frameIntent(FFrame->buttonChanged(e.position, clientSize(), e.button, e.pressed, now.count()));
                } else {
                    const toolkit::ShiftBits bit = e.button == toolkit::MouseButton::Left    ? toolkit::ssLeft
                                                   : e.button == toolkit::MouseButton::Right ? toolkit::ssRight
                                                                                             : toolkit::ssMiddle;
                    // One bit is kept for each button held since it went down on the form. With
                    // left and right down, releasing left leaves ssRight, so toFrame() still sends
                    // the pointer to the form until right is released as well.
                    FFormButtons = e.pressed ? FFormButtons | bit : FFormButtons & ~bit;
                    form->buttonChanged(e.position, e.button, e.pressed);
                }
            } else if constexpr (std::is_same_v<E, toolkit::PointerLeaveEvent>) {
                if (FFrame) frameIntent(FFrame->pointerLeft());
            } else if constexpr (std::is_same_v<E, toolkit::WindowStateEvent>) {
                windowStatesChanged(e.states);
                if (e.clientSize) form->resizeClient(*e.clientSize);
            }
            else if constexpr (std::is_same_v<E, toolkit::ResizeEvent>) form->resizeClient(e.clientSize);
            else if constexpr (std::is_same_v<E, toolkit::CloseEvent>) Terminate();
            else if constexpr (std::is_same_v<E, toolkit::FocusEvent>) form->SetActive(e.focused);
            // Leaving the window changes nothing of the form: the label keeps the last move's text.
        },
        event);
}

// FMainForm is used unchecked: callers make sure that there is a main form.
graphics::SizeI TApplication::clientSize() const {
    return {FMainForm->ClientWidth(), FMainForm->ClientHeight()};
}

// With a frame of our own the backend is asked for the larger surface, and the result points to
// FClientFrame, which the next call overwrites. `whole` is set before the null test, so it is null
// exactly when the result is.
toolkit::Frame* TApplication::beginClientFrame(graphics::SizeI size, toolkit::Frame** whole) {
    if (!FFrame) {
        toolkit::Frame* frame = FBackend->beginFrame(size);
        if (whole != nullptr) *whole = frame;
        return frame;
    }
    toolkit::Frame* frame = FBackend->beginFrame(FFrame->surfaceSize(size));
    if (whole != nullptr) *whole = frame;
    if (frame == nullptr) return nullptr;
    // The intersection keeps the view inside the buffer. For a client rectangle {4, 30, 300, 200}
    // in a 308 by 234 buffer, the view starts at pixel 4 of row 30 and keeps the buffer's stride,
    // so its rows skip the border.
    const graphics::RectI r = frame->pixels.isEmpty()
                                  ? graphics::RectI{}
                                  : FFrame->clientRect(size, frame->scale).intersected(frame->pixels.bounds());
    if (r.isEmpty()) FClientFrame.pixels.view(nullptr, 0, 0);
    else FClientFrame.pixels.view(frame->pixels.row(r.y) + r.x, r.width, r.height, frame->pixels.stride());
    FClientFrame.scale = frame->scale;
    return &FClientFrame;
}

void TApplication::windowStatesChanged(const toolkit::WindowStates& states) {
    if (!FShown) return;
    if (!states.ownFrame) {
        if (!FFrame) return;
        // The form now fills the surface, so the backend gets an empty layout and the form is
        // drawn again at its new place.
        FFrame.reset();
        FBackend->setFrameLayout({});
        FMainForm->Invalidate();
        return;
    }
    if (!FFrame) {
        const toolkit::WindowOptions o = FMainForm->windowOptions();
        FFrame = std::make_unique<toolkit::decorations::WindowFrame>(toolkit::decorations::WindowFrame::Options{
            o.title, o.resizable, o.closeButton, o.minimizeButton, o.maximizeButton});
        // The caption's face waits for the first frame unless one is out already.
        if (FFramePresented) FFrame->allowFaceLoading();
        // An empty surface size makes the test below hand the layout to the backend even if
        // setStates leaves it as it was.
        FFrameSurface = {};
        FMainForm->Invalidate();
    }
    const toolkit::FrameLayout before = FFrame->layout();
    FFrame->setStates(states);
    if (FFrame->layout() != before || FFrameSurface.isEmpty()) {
        FBackend->setFrameLayout(FFrame->layout());
        // A new layout is a new surface: everything is drawn again.
        FFrameSurface = {};
        FMainForm->Invalidate();
    }
}

bool TApplication::toFrame(graphics::PointI position) const {
    // A drag begun on the form stays with it over the border: while a form button is held, the
    // frame gets neither moves nor presses.
    return FFrame && FFormButtons == 0 && FFrame->owns(position, clientSize());
}

void TApplication::frameIntent(const toolkit::decorations::FrameIntent& intent) {
    using Kind = toolkit::decorations::FrameIntent::Kind;
    if (intent.kind == Kind::Close) Terminate();
    else if (intent.kind == Kind::Action) FBackend->windowAction(intent.action);
}

void TApplication::paint() {
    if (!FMainForm) return;
    // Either side alone can call for a frame; with neither invalid, none is begun.
    const bool frameDue = FFrame && FFrame->isInvalid();
    if (!FMainForm->hasInvalid() && !frameDue) return;
    FPaintFailures.clear();
    // Where the last frame ended had this size, the frame begun holds its pixels; a size
    // change began the frame for the new size already, so only the first frame finds none.
    const graphics::SizeI size = clientSize();
    toolkit::Frame* frame = nullptr;
    toolkit::Frame* whole = nullptr;
    // A failure here comes before paintInvalid, so the invalid area is kept and the paint after
    // the next event tries again.
    try {
        frame = beginClientFrame(size, &whole);
    } catch (const toolkit::FrameTooLarge&) {
        ShowException(toolkit::WindowMemoryError(size, true).what());
        return;
    } catch (const std::bad_alloc&) {
        ShowException(toolkit::WindowMemoryError(size).what());
        return;
    }
    // Not now: what is invalid stays so, and is painted after the backend's FrameReadyEvent.
    if (frame == nullptr) return;
    graphics::RectI damage = FMainForm->paintInvalid(*frame, FPaintFailures);
    if (FFrame) {
        const graphics::RectI r = FFrame->clientRect(size, whole->scale);
        // The form reports damage from its own corner, while endFrame takes it in the whole
        // surface. With the client at {4, 30}, {10, 10, 50, 20} becomes {14, 40, 50, 20}.
        damage = damage.translated(r.x, r.y);
        // A new size or scale is a new buffer, drawn whole.
        if (whole->pixels.size() != FFrameSurface || whole->scale != FFrameScale) FFrame->invalidate();
        if (FFrame->isInvalid()) damage = damage.united(FFrame->paint(whole->pixels, size, whole->scale));
        FFrameSurface = whole->pixels.size();
        FFrameScale = whole->scale;
    }
    FBackend->endFrame(damage);
    graphics::restBandWorkers();
    // A frame with empty damage does not count as the first one presented.
    const bool first = !FFramePresented && !damage.isEmpty();
    if (first) FFramePresented = true;
    // Shown after the frame, so the box appears over the finished picture.
    for (const std::string& message : FPaintFailures) ShowException(message);
    // The caption's face is read once the first frame is out, not before it, and the caption
    // follows in the next frame.
    if (first && FFrame && !FFrame->isFaceAllowed() && !FTerminated) {
        FFrame->allowFaceLoading();
        FFrame->invalidate();
        // Goes only one level deep, since FFramePresented is set by now and `first` is false in
        // the inner call. It follows the loop over FPaintFailures because the inner call clears
        // that list.
        paint();
    }
}

void TApplication::ShowException(const std::string& message) {
    const std::string& title = !FTitle.empty() ? FTitle : FMainForm ? FMainForm->Caption() : FTitle;
    // A failure reported while a box is up is still shown, but the outer call alone fills
    // FErrorBox, announces the box and clears it.
    const bool nested = FErrorBox.has_value();
    if (!nested) FErrorBox = ErrorBox{title, message};
    if (FPublished && !nested) FAccessibility->changed(toolkit::WindowAdded{std::string(toolkit::kErrorBoxId)});
    FBackend->showError(title, message);
    if (nested) return;
    // Cleared before the announcement, so a snapshot taken in response no longer holds the box.
    FErrorBox.reset();
    if (FPublished) FAccessibility->changed(toolkit::WindowRemoved{std::string(toolkit::kErrorBoxId)});
}

void TApplication::DestroyForms() {
    while (!FForms.empty()) {
        // Taken off the list before its destroy handler runs, so a nested DestroyForms() cannot
        // reach the same form again.
        OwnedForm owned = std::move(FForms.back());
        FForms.pop_back();
        try {
            owned.form->DoDestroy();
        } catch (const std::exception& e) {
            // Without a window the failure is dropped; either way the remaining forms are still
            // destroyed.
            if (FShown) ShowException(e.what());
        } catch (...) {
            if (FShown) ShowException("unknown failure in a destroy handler");
        }
        if (owned.form.get() == FMainForm) {
            // The accessibility side is told first, while the form and its window still exist to
            // be asked about.
            if (FPublished) {
                FPublished = false;
                FAccessibility->formClosing();
                FMainForm->setAccessibleObserver({});
            }
            if (FShown) FBackend->closeWindow();
            FShown = false;
            // Nulled before the form is destroyed, so code that tests FMainForm never meets a
            // dangling pointer.
            FMainForm = nullptr;
        }
        // Writes null through the reference given to CreateForm, so that variable must live as
        // long as the form.
        owned.forget();
        owned.form.reset();
    }
}
