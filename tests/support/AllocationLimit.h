#pragma once

#include <cstddef>

namespace testsupport {

// While one exists, every allocation through operator new of more than `bytes` throws
// std::bad_alloc, as it does in a process whose address space is used up. Smaller ones are
// served as usual. One at a time; not for use across threads that allocate large blocks.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t bytes);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

} // namespace testsupport
