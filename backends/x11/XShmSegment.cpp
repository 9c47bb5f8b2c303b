#include "backends/x11/XShmSegment.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

namespace backends::x11 {

std::unique_ptr<ShmSegment> ShmSegment::attach(Connection& connection, std::size_t bytes,
                                               std::optional<std::string>& refusal) {
    refusal.reset();
    if (bytes == 0 || connection.isLost()) return nullptr;
    std::unique_ptr<ShmSegment> segment(new ShmSegment(connection, bytes));
    XShmSegmentInfo& info = segment->info_;
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return nullptr;
    void* address = shmat(info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        info.shmid = -1;
        return nullptr;
    }
    info.shmaddr = static_cast<char*>(address);
    info.readOnly = False;
#ifdef __linux__
    // Linux lets the server attach a segment already marked for removal, so mark it now:
    // then only the instant since shmget() could leave it behind if we died (by SIGKILL).
    shmctl(info.shmid, IPC_RMID, nullptr);
#endif
    {
        ErrorTrap trap(connection);
        connection.send([&](Display* display) { XShmAttach(display, &info); });
        refusal = trap.check();
    }
#ifndef __linux__
    // Attached (or refused): either way the segment must vanish with its last user.
    shmctl(info.shmid, IPC_RMID, nullptr);
#endif
    if (refusal || connection.isLost()) return nullptr;
    segment->attached_ = true;
    return segment;
}

ShmSegment::~ShmSegment() {
    // The server handles the detach after every put before it, so nothing it still reads goes.
    if (attached_) connection_.send([&](Display* display) { XShmDetach(display, &info_); });
    if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
}

bool ShmSegment::discardFrom(std::size_t from) {
#ifdef MADV_REMOVE
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t start = (from + page - 1) / page * page;
    if (start >= capacity_) return true;
    return madvise(info_.shmaddr + start, capacity_ - start, MADV_REMOVE) == 0;
#else
    (void)from;
    return false;
#endif
}


} // namespace backends::x11
