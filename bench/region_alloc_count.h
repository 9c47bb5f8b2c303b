#pragma once

#include <cstddef>

namespace bench {

// How many times operator new has run in this process. It counts our layer's allocations;
// cairo and pixman allocate with malloc, which it does not see.
[[nodiscard]] std::size_t allocationCount();

} // namespace bench
