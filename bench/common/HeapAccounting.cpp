/*
 * Replaces malloc, calloc, realloc, free, memalign, aligned_alloc and posix_memalign with wrappers
 * that call the C library's own functions and keep two process-wide atomics: the bytes in use and
 * their high-water mark. Each successful allocation adds its block's usable size through grew, and
 * each free subtracts it through shrank. heapInUse and heapPeak read these counters, and
 * resetHeapPeak lowers the mark to the current use. Because they are atomics, allocations on any
 * thread update them without a lock.
 */
#include "HeapAccounting.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

// Every allocation of the process passes through these replacements, which hand the work to the C
// library's own allocator and count the usable size of each block.

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

void grew(void* p) {
    if (!p)
        return;
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = g_inUse.fetch_add(size) + size;
    long long peak = g_peak.load();
    // Retries until the peak is at least `now`; a failed exchange reloads `peak`, so a higher
    // value written by another thread is never overwritten.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

void shrank(void* p) {
    if (p)
        g_inUse.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}

} // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    grew(p);
    return p;
}
void* calloc(size_t count, size_t n) {
    void* p = __libc_calloc(count, n);
    grew(p);
    return p;
}
void* realloc(void* old, size_t n) {
    // The old size is taken before the call, because the old block may be gone afterwards; on
    // failure with n > 0 it stays counted, since the old block is kept.
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (p || n == 0)
        g_inUse.fetch_sub(before);
    if (p)
        grew(p);
    return p;
}
void free(void* p) {
    shrank(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    grew(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) {
    // Goes through the memalign wrapper, so the block is counted there once.
    return memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    grew(p);
    *out = p;
    return 0;
}
}

namespace zd::bench {

long long heapInUse() {
    return g_inUse.load();
}

long long heapPeak() {
    return g_peak.load();
}

long long resetHeapPeak() {
    const long long now = g_inUse.load();
    g_peak.store(now);
    return now;
}

} // namespace zd::bench
