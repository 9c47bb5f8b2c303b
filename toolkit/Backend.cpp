#include "toolkit/Backend.h"

#include <poll.h>

#include <cerrno>

namespace toolkit {

int waitWithSource(int fd, WaitSource* source, int timeoutMs, short& revents) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {-1, 0, 0}};
    bool sourceDeadline = false;
    if (source != nullptr) {
        const WaitSource::Wait wait = source->prepare();
        fds[1] = {wait.fd, wait.events, 0};   // poll skips a negative descriptor
        if (wait.timeoutMs >= 0 && (timeoutMs < 0 || wait.timeoutMs <= timeoutMs)) {
            timeoutMs = wait.timeoutMs;
            sourceDeadline = true;
        }
    }
    int ready = 0;
    while ((ready = poll(fds, 2, timeoutMs)) < 0 && errno == EINTR) {}
    if (source != nullptr && (fds[1].revents != 0 || (ready == 0 && sourceDeadline))) source->dispatch();
    revents = fds[0].revents;
    return ready;
}

} // namespace toolkit
