// Host allocation used throughout the library.
//
// Every internal allocation goes through these functions so tests can make
// the k-th allocation fail and prove that each failure path unwinds; the
// library's strings and containers take theirs from them too
// (base/containers.h).
// Memory from any of them is released with mem_free (plain free underneath),
// so results handed to callers may be released with qx_free.
#pragma once

#include <stddef.h>
#include <stdint.h>

void *mem_alloc(size_t size);
void *mem_calloc(size_t count, size_t size);
void *mem_realloc(void *p, size_t size);
void *mem_aligned_alloc(size_t alignment, size_t size);  // alignment: power of two
char *mem_strdup(const char *s);
void mem_free(void *p);
// For allocators that hand out pieces of blocks of their own: counts as one
// allocation attempt and returns nonzero when that attempt is to fail, so
// their pieces fail under the test seam below as plain allocations would.
int mem_fail_check(void);
// Such an allocator's block (freed with mem_free): not counted by the test
// seam, so a piece fails at the same attempt whether or not its block had to
// be made first.
void *mem_block_alloc(size_t alignment, size_t size);

// Allocators that carve pieces out of blocks of their own give every piece a
// heap block of its own under AddressSanitizer, so a use after free or an
// overrun of one piece is caught as with plain allocations.
#if defined(__SANITIZE_ADDRESS__)
#define MEM_PIECES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEM_PIECES_FROM_HEAP 1
#endif
#endif

// Huge pages: blocks of MEM_HUGE_PAGE_BYTES aligned to it can be backed by
// one page each, which saves a page-table walk per 4 KB of memory streamed
// through and a fault per 4 KB at first touch.
enum { MEM_HUGE_PAGE_BYTES = 2 << 20 };
// Nonzero where mem_advise_huge_pages can ask the system for them.
int mem_huge_pages_available(void);
// Asks for huge pages for [p, p + bytes) (p aligned to MEM_HUGE_PAGE_BYTES);
// does nothing where the system has no such request.
void mem_advise_huge_pages(void *p, size_t bytes);

// Test seam: the allocation `k` counts from now fails (0 = the next one);
// a negative k disables failure injection. Counting is process wide and
// starts with the seam's first use (this call or mem_fail_new_site).
void mem_fail_after(int64_t k);
// Allocations attempted since the last mem_fail_after.
int64_t mem_alloc_count(void);
// True when an injected failure has fired since the last mem_fail_after.
int mem_failure_fired(void);

// Test seam for sweeps that repeat the same road: from now, the first
// allocation whose call stack has not failed before fails (once), and its
// stack is remembered. Running a road again and again until no allocation
// fails makes every distinct allocation site on it fail exactly once.
// mem_fail_after() disarms it; mem_fail_sites_forget() clears the memory.
void mem_fail_new_site(void);
void mem_fail_sites_forget(void);

// Tables made once a process, by whichever call first needs them: while one
// is made (between mem_seam_pause(1) and mem_seam_pause(0), which nest), the
// calling thread's allocations are neither counted nor failed by the seam,
// so a call allocates the same whether or not it made one first.
void mem_seam_pause(int paused);

// The slot count of an open-addressing index with at most half its slots
// used by `count` entries: `current` (or `first` when it is 0) doubled as
// often as needed; 0 when that would pass INT32_MAX / 2.
static inline int32_t mem_index_slots(int32_t current, int32_t first, int64_t count) {
    int64_t size = current > 0 ? current : first;
    while (size < 2 * count) size *= 2;
    return size > INT32_MAX / 2 ? 0 : (int32_t)size;
}
