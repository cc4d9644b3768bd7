/*
 * Replaces the C allocation functions with versions that note the call and forward to glibc's
 * __libc_ entry points, which keeps them from calling themselves. The switch and the total are
 * atomics shared by all threads. The total is never reset, so callers subtract the value read
 * before the measured code.
 */
#include "allocationcount.h"

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void note()
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void countAllocations(bool on) { counting = on; }
long allocationCount() { return allocations.load(); }

extern "C" {
void* malloc(size_t size)
{
    note();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size)
{
    // Counts as one allocation even when the block could stay in place.
    note();
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    note();
    void* p = __libc_memalign(alignment, size);
    // The error is returned, not set in errno, and *out stays untouched.
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}
