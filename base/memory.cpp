// Host allocation with a failure-injection seam for out-of-memory tests.
#include "base/memory.h"

#include "base/thread_key.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <execinfo.h>
#include <sys/mman.h>
#endif
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace {
std::atomic<int64_t> g_fail_at{-1};    // index of the allocation that fails; -1: never
std::atomic<int64_t> g_attempts{0};
std::atomic<int> g_fired{0};
std::atomic<int> g_fail_new_site{0};  // armed by mem_fail_new_site
// Set by the seam's first use: until then allocations are not counted, so
// threads allocating side by side do not all write one counter.
std::atomic<int> g_seam_used{0};
// Each thread's mem_seam_pause depth, kept only once the seam is used (its
// key made with its first use), so that no other run keeps anything per
// thread for it. A pause the thread has no room to record (out of memory
// in a test of the C library's allocations) goes unrecorded, and its end
// with it: the seam then counts that thread's allocations.
thread_key g_pause_key;

intptr_t seam_pauses() { return (intptr_t)thread_key_get(&g_pause_key); }

// Call stacks (as hashes of their return addresses) that have failed.
std::mutex g_sites_mutex;
std::unordered_set<uint64_t> *g_failed_sites;  // guarded by g_sites_mutex

uint64_t call_stack_hash() {
    void *frames[64];
#ifdef _WIN32
    const int depth = CaptureStackBackTrace(0, 64, frames, nullptr);
#else
    const int depth = backtrace(frames, 64);
#endif
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the addresses
    for (int i = 0; i < depth; i++) {
        uint64_t address = (uint64_t)(uintptr_t)frames[i];
        for (int b = 0; b < 8; b++) {
            hash ^= (address >> (8 * b)) & 0xff;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// True (once per arming) for the first allocation from a stack not yet failed.
bool new_site_failure() {
    uint64_t site = call_stack_hash();
    std::lock_guard<std::mutex> lock(g_sites_mutex);
    if (!g_fail_new_site.load(std::memory_order_relaxed)) return false;
    if (!g_failed_sites) g_failed_sites = new std::unordered_set<uint64_t>;
    if (!g_failed_sites->insert(site).second) return false;
    g_fail_new_site.store(0, std::memory_order_relaxed);
    return true;
}

bool injected_failure() {
    if (!g_seam_used.load(std::memory_order_relaxed) || seam_pauses() > 0) return false;
    int64_t index = g_attempts.fetch_add(1, std::memory_order_relaxed);
    int64_t fail_at = g_fail_at.load(std::memory_order_relaxed);
    if ((fail_at >= 0 && index == fail_at) || (g_fail_new_site.load(std::memory_order_relaxed) && new_site_failure())) {
        g_fired.store(1, std::memory_order_relaxed);
        return true;
    }
    return false;
}
// The system heap. Windows has no free() for aligned blocks, so there every
// block of the library comes from the aligned heap (at least 16 bytes) and
// one free releases any of them.
#ifdef _WIN32
constexpr size_t HEAP_ALIGN = 16;
void *heap_alloc(size_t alignment, size_t size) {
    return _aligned_malloc(size, alignment < HEAP_ALIGN ? HEAP_ALIGN : alignment);
}
void *heap_calloc(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void *p = heap_alloc(HEAP_ALIGN, count * size);
    if (p) memset(p, 0, count * size);
    return p;
}
void *heap_realloc(void *p, size_t size) { return _aligned_realloc(p, size, HEAP_ALIGN); }
void heap_free(void *p) { _aligned_free(p); }
#else
void *heap_alloc(size_t alignment, size_t size) {
    if (alignment <= alignof(max_align_t)) return malloc(size);
    void *p = nullptr;
    if (alignment < sizeof(void *)) alignment = sizeof(void *);
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
void *heap_calloc(size_t count, size_t size) { return calloc(count, size); }
void *heap_realloc(void *p, size_t size) { return realloc(p, size); }
void heap_free(void *p) { free(p); }
#endif
}  // namespace

void *mem_alloc(size_t size) {
    if (injected_failure()) return nullptr;
    return heap_alloc(1, size ? size : 1);
}

void *mem_calloc(size_t count, size_t size) {
    if (injected_failure()) return nullptr;
    if (count == 0 || size == 0) return heap_calloc(1, 1);
    return heap_calloc(count, size);
}

void *mem_realloc(void *p, size_t size) {
    if (injected_failure()) return nullptr;
    return heap_realloc(p, size ? size : 1);
}

void *mem_aligned_alloc(size_t alignment, size_t size) {
    if (injected_failure()) return nullptr;
    return heap_alloc(alignment, size ? size : 1);
}

char *mem_strdup(const char *s) {
    size_t n = strlen(s) + 1;
    char *copy = (char *)mem_alloc(n);
    if (copy) memcpy(copy, s, n);
    return copy;
}

void mem_free(void *p) { heap_free(p); }

int mem_fail_check(void) { return injected_failure() ? 1 : 0; }

void *mem_block_alloc(size_t alignment, size_t size) { return heap_alloc(alignment, size ? size : 1); }

int mem_huge_pages_available(void) {
#if defined(MADV_HUGEPAGE)
    return 1;
#else
    return 0;
#endif
}

void mem_advise_huge_pages(void *p, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void mem_fail_after(int64_t k) {
    thread_key_make(&g_pause_key, nullptr);
    g_seam_used.store(1, std::memory_order_relaxed);
    g_fail_new_site.store(0, std::memory_order_relaxed);
    g_attempts.store(0, std::memory_order_relaxed);
    g_fired.store(0, std::memory_order_relaxed);
    g_fail_at.store(k < 0 ? -1 : k, std::memory_order_relaxed);
}

void mem_fail_new_site(void) {
    mem_fail_after(-1);
    g_fail_new_site.store(1, std::memory_order_relaxed);
}

void mem_fail_sites_forget(void) {
    std::lock_guard<std::mutex> lock(g_sites_mutex);
    if (g_failed_sites) g_failed_sites->clear();
}

void mem_seam_pause(int paused) {
    const intptr_t depth = seam_pauses();
    if (paused) thread_key_set(&g_pause_key, (void *)(depth + 1));
    else if (depth > 0) thread_key_set(&g_pause_key, (void *)(depth - 1));
}

int64_t mem_alloc_count(void) { return g_attempts.load(std::memory_order_relaxed); }
int mem_failure_fired(void) { return g_fired.load(std::memory_order_relaxed); }
