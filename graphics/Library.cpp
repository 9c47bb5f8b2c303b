#include "graphics/Library.h"

#include "graphics/Bands.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// One user-interface thread uses the library, so the account needs no locking.
struct LibraryState {
    std::vector<ULONG_PTR> tokens;  // handed out and not yet shut down
    ULONG_PTR nextToken = 1;
    graphics::LiveObjects live;
    graphics::LiveObjects atLastShutdown;
    graphics::ObjectObserver observer;
};

LibraryState& state() {
    static LibraryState s;
    return s;
}

int& counter(graphics::LiveObjects& live, graphics::ObjectKind kind) {
    switch (kind) {
    case graphics::ObjectKind::Graphics: return live.graphics;
    case graphics::ObjectKind::Path: return live.paths;
    case graphics::ObjectKind::Region: return live.regions;
    case graphics::ObjectKind::Brush: break;
    }
    return live.brushes;
}

} // namespace

graphics::Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                GdiplusStartupOutput* output) {
    if (token == nullptr || input == nullptr || input->GdiplusVersion != 1)
        return graphics::Status::InvalidParameter;
    LibraryState& s = state();
    *token = s.nextToken++;
    s.tokens.push_back(*token);
    if (output != nullptr) *output = {};
    return graphics::Status::Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
    LibraryState& s = state();
    const auto it = std::find(s.tokens.begin(), s.tokens.end(), token);
    if (it == s.tokens.end()) return;
    s.tokens.erase(it);
    s.atLastShutdown = s.live;
    if (s.tokens.empty()) graphics::stopBandWorkers();
}

namespace graphics {

bool isStarted() { return !state().tokens.empty(); }
LiveObjects liveObjects() { return state().live; }
LiveObjects liveObjectsAtLastShutdown() { return state().atLastShutdown; }

void setObjectObserver(ObjectObserver observer) { state().observer = std::move(observer); }

void noteObject(ObjectKind kind, ObjectEvent event) {
    LibraryState& s = state();
    counter(s.live, kind) += event == ObjectEvent::Created ? 1 : -1;
    if (s.observer) s.observer(kind, event, s.live);
}

const char* statusName(Status status) {
    switch (status) {
    case Status::Ok: return "Ok";
    case Status::GenericError: return "GenericError";
    case Status::InvalidParameter: return "InvalidParameter";
    case Status::OutOfMemory: return "OutOfMemory";
    case Status::WrongState: return "WrongState";
    case Status::NotInitialized: return "NotInitialized";
    }
    return "Unknown";
}

} // namespace graphics
