// Host allocation with a failure-injection seam for out-of-memory tests.
#include "engine/memory.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {
// Counts every allocation attempt since the last mem_fail_after, including the one that fails, so
// a test can read how many allocations a call made.
std::atomic<int64_t> g_fail_at{-1};    // index of the allocation that fails; -1: never
std::atomic<int64_t> g_attempts{0};
std::atomic<int> g_fired{0};

// Each call takes the next attempt index, and only the index equal to g_fail_at fails; after
// mem_fail_after(2) the third allocation returns null and every later one succeeds again.
bool injected_failure() {
    int64_t index = g_attempts.fetch_add(1, std::memory_order_relaxed);
    int64_t fail_at = g_fail_at.load(std::memory_order_relaxed);
    if (fail_at >= 0 && index == fail_at) {
        g_fired.store(1, std::memory_order_relaxed);
        return true;
    }
    return false;
}
}  // namespace

extern "C" {

void *mem_alloc(size_t size) {
    if (injected_failure()) return nullptr;
    // A zero size still asks for one byte, so a non-null result always means success.
    return malloc(size ? size : 1);
}

void *mem_calloc(size_t count, size_t size) {
    if (injected_failure()) return nullptr;
    if (count == 0 || size == 0) return calloc(1, 1);
    return calloc(count, size);
}

void *mem_realloc(void *p, size_t size) {
    if (injected_failure()) return nullptr;
    return realloc(p, size ? size : 1);
}

void *mem_aligned_alloc(size_t alignment, size_t size) {
    if (injected_failure()) return nullptr;
    void *p = nullptr;
    if (alignment < sizeof(void *)) alignment = sizeof(void *);
    // posix_memalign reports failure through its return value and leaves p unspecified, so null is
    // returned explicitly.
    if (posix_memalign(&p, alignment, size ? size : 1) != 0) return nullptr;
    return p;
}

// Goes through mem_alloc, so the copy counts as one attempt and can be the injected failure; s
// must not be null.
char *mem_strdup(const char *s) {
    size_t n = strlen(s) + 1;
    char *copy = (char *)mem_alloc(n);
    if (copy) memcpy(copy, s, n);
    return copy;
}

void mem_free(void *p) { free(p); }

// Restarts the attempt count, so k counts from this call: k = 0 fails the very next allocation,
// and any negative k disarms injection.
void mem_fail_after(int64_t k) {
    g_attempts.store(0, std::memory_order_relaxed);
    g_fired.store(0, std::memory_order_relaxed);
    g_fail_at.store(k < 0 ? -1 : k, std::memory_order_relaxed);
}

int64_t mem_alloc_count(void) { return g_attempts.load(std::memory_order_relaxed); }
int mem_failure_fired(void) { return g_fired.load(std::memory_order_relaxed); }

}  // extern "C"
