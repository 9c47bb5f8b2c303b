#include "toolkit/Backend.h"

#include <poll.h>

#include <cerrno>

namespace toolkit {

void serveOwed(WaitSource* source) {
    if (source == nullptr || !source->owed_) return;
    source->owed_ = false;
    source->dispatch();
}

int waitWithSource(int fd, WaitSource* source, int timeoutMs, short& revents, SourceTurn turn,
                   const std::function<bool()>& queued) {
    pollfd fds[3] = {{fd, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    bool sourceDeadline = false;
    bool served = false;
    if (source != nullptr) {
        // Put off by the window system's input in the last wait: served now, so that a stream
        // of input delays it by one event and its frame at most.
        if (turn == SourceTurn::Source && source->owed_) {
            serveOwed(source);
            served = true;
        }
        const WaitSource::Wait wait = source->prepare();
        for (std::size_t i = 0; i < wait.descriptors.size(); ++i) {
            fds[i + 1] = {wait.descriptors[i].fd, wait.descriptors[i].events, 0};   // poll skips a negative one
        }
        if (wait.timeoutMs >= 0 && (timeoutMs < 0 || wait.timeoutMs <= timeoutMs)) {
            timeoutMs = wait.timeoutMs;
            sourceDeadline = true;
        }
    }
    // What the source was served may have changed what the caller waits for (a box dismissed
    // through the bus), and it or the wait's preparing (pending events sent) may have made a
    // round trip that read the window system's input: then the wait only looks, and the
    // caller sees to both before it waits again.
    const bool looked = served || (queued && queued());
    int ready = 0;
    while ((ready = poll(fds, 3, looked ? 0 : timeoutMs)) < 0 && errno == EINTR) {}
    const bool sourceReady = fds[1].revents != 0 || fds[2].revents != 0;
    // A deadline of now is due whatever else is ready: put off only while input came first,
    // it would be put off for as long as input kept coming.
    const bool sourceDue = sourceDeadline && ((ready == 0 && !looked) || timeoutMs == 0);
    if (source != nullptr && (sourceReady || sourceDue)) {
        // The window system's event is handled and painted first: a screen reader's calls
        // back about the last change would otherwise stand between the pointer and the label.
        if (fds[0].revents != 0 || turn == SourceTurn::Input) source->owed_ = true;
        else source->dispatch();
    }
    revents = fds[0].revents;
    return ready;
}

} // namespace toolkit
