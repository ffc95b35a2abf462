// Counts the heap allocations of the whole process, to show what an operation costs beyond its
// copies. Include it in one benchmark file only: it replaces the global operator new.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace rx350::bench {
inline std::atomic<long> g_allocations{0};
// Allocations made so far.
inline long Allocations() {
    return g_allocations.load(std::memory_order_relaxed);
}
}  // namespace rx350::bench

void* operator new(std::size_t size) {
    rx350::bench::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC takes free() of what this operator new returned for a mismatch; here it is the pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
