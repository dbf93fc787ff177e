/*
 * Counts allocations by replacing the global allocation functions; each replacement reports to one
 * atomic counter, which moves only while a flag is on. Atomics let allocations from different
 * threads be counted without a lock.
 */
#include "common/alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> g_allocations{0};
std::atomic<bool> g_counting{false};

void Count()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void TEST_CountAllocations(bool on)
{
    if (on)
        g_allocations = 0;
    g_counting = on;
}

long TEST_Allocations()
{
    return g_allocations.load();
}

// The replaced operator new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n)
{
    Count();
    // operator new must return a non-null pointer even for size 0, where malloc may return null.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#if defined(SDX_POSIX) && !defined(SDX_SANITIZER) && defined(__GLIBC__)
extern "C" {
// glibc's own entry points; calling malloc from its replacement would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void __libc_free(void*);
void* malloc(size_t n)
{
    Count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t s)
{
    Count();
    return __libc_calloc(n, s);
}
void free(void* p) { __libc_free(p); }
}
#endif
