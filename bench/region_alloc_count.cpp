/*
 * Replaces the program's global operator new and delete with malloc and free, counting calls to
 * new.
 */
#include "region_alloc_count.h"

#include <cstdlib>
#include <new>

namespace {
std::size_t count = 0;
}

std::size_t bench::allocationCount() { return count; }

void* operator new(std::size_t size) {
    ++count;
    // malloc(0) may return null, which would throw here, so zero bytes becomes one.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
