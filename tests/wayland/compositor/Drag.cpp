// A resize drag as a compositor drives one: every so many ms the window is configured to the
// next of a run of sizes (activated, resizing) and the frame callbacks held since the last
// step are answered, as at a display's refresh. Each step is recorded ("drag I WxH frames F":
// the step, its size, the callbacks answered), and each commit of the window meanwhile as
// "drag-commit I WxH shows J": the newest step configured, the window geometry the commit
// shows, and the newest step of that size (-1: none), so that I - J is the commit's lag in
// frames. One step after the last, the callbacks held are answered and "drag done" recorded.
#include "Compositor.h"

#include "xdg-shell-server-protocol.h"

#include <sstream>
#include <string>

namespace testcompositor {
namespace {

std::pair<int, int> stepSize(const Server::Drag& d, long step) {
    const long last = d.steps > 1 ? d.steps - 1 : 1;
    return {static_cast<int>(d.from.first + (d.to.first - d.from.first) * step / last),
            static_cast<int>(d.from.second + (d.to.second - d.from.second) * step / last)};
}

int dragTick(void* data) {
    auto& server = *static_cast<Server*>(data);
    Server::Drag& d = server.drag;
    Surface* s = server.toplevel();
    if (d.step >= d.steps || s == nullptr || s->toplevel == nullptr || s->xdgSurface == nullptr) {
        answerFrames(server, false);
        stopDrag(server);
        record("drag done");
        return 0;
    }
    const auto [width, height] = stepSize(d, d.step);
    wl_array states;
    wl_array_init(&states);
    for (const uint32_t state : {XDG_TOPLEVEL_STATE_ACTIVATED, XDG_TOPLEVEL_STATE_RESIZING})
        *static_cast<uint32_t*>(wl_array_add(&states, sizeof(uint32_t))) = state;
    xdg_toplevel_send_configure(s->toplevel, width, height, &states);
    wl_array_release(&states);
    xdg_surface_send_configure(s->xdgSurface, wl_display_next_serial(server.display));
    record("drag %ld %dx%d frames %zu", d.step, width, height, server.heldFrames.size());
    answerFrames(server, false);
    ++d.step;
    wl_event_source_timer_update(d.timer, d.periodMs);
    return 0;
}

} // namespace

void startDrag(Server& server, std::istringstream& in, const std::string& line) {
    stopDrag(server);
    Server::Drag d;
    in >> d.periodMs >> d.steps >> d.from.first >> d.from.second >> d.to.first >> d.to.second;
    if (!in || d.periodMs < 1 || d.steps < 1 || d.steps > 100000 || d.from.first < 1 || d.from.second < 1 ||
        d.to.first < 1 || d.to.second < 1 || server.toplevel() == nullptr)
        return record("error %s", line.c_str());
    server.drag = d;
    server.drag.timer = wl_event_loop_add_timer(wl_display_get_event_loop(server.display), dragTick, &server);
    dragTick(&server);
}

void stopDrag(Server& server) {
    if (server.drag.timer != nullptr) wl_event_source_remove(server.drag.timer);
    server.drag.timer = nullptr;
}

void dragCommitted(const Surface& s) {
    const Server::Drag& d = s.server->drag;
    if (d.timer == nullptr || s.role != "toplevel" || !s.mapped) return;
    std::pair<int, int> shown = s.geometry;
    if (shown.first <= 0 || shown.second <= 0)
        shown = s.destination.first > 0 ? s.destination : std::pair{s.bufferWidth / s.scale, s.bufferHeight / s.scale};
    long shows = -1;
    for (long j = d.step - 1; j >= 0 && shows < 0; --j)
        if (stepSize(d, j) == shown) shows = j;
    record("drag-commit %ld %dx%d shows %ld", d.step - 1, shown.first, shown.second, shows);
}

} // namespace testcompositor
