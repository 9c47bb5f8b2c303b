#pragma once

#include "backends/x11/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace backends::x11 {

// One System V shared-memory segment, attached to the X server (MIT-SHM) and to us. Marked
// for removal as soon as the system allows, so that it goes with its last user even if we
// are killed; detached from the server while the connection lives, and from us always.
class ShmSegment {
public:
    // Null when no segment can be had; `refusal` then says why if the server refused the
    // attach (a remote server, another IPC namespace), and stays empty if the system did.
    static std::unique_ptr<ShmSegment> attach(Connection& connection, std::size_t bytes,
                                              std::optional<std::string>& refusal);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    [[nodiscard]] char* data() const { return info_.shmaddr; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    // Gives the memory from byte `from` on back to the system (it reads as zeros when touched
    // again); false where the system cannot. The server must not be reading it.
    bool discardFrom(std::size_t from);
    // What an image in this segment points to for every later put: stable while the segment lives.
    [[nodiscard]] XShmSegmentInfo* info() { return &info_; }

private:
    ShmSegment(Connection& connection, std::size_t bytes) : connection_(connection), capacity_(bytes) {}

    Connection& connection_;
    XShmSegmentInfo info_{};
    std::size_t capacity_;
    bool attached_ = false;
};

} // namespace backends::x11
