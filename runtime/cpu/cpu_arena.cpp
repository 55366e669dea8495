// Lasting buffers packed into chunks on huge pages.
#include "runtime/cpu/cpu_arena.h"

#include <mutex>
#include <new>

#include "base/memory.h"

namespace {

// A chunk's header, at its start; the pieces follow, each 64-byte aligned.
struct chunk {
    chunk *next;  // the next older chunk
    size_t bytes;
    size_t used;  // from the chunk's start, the header included
    size_t live;  // pieces handed out and not given back
};
constexpr size_t HEADER_BYTES = (sizeof(chunk) + 63) / 64 * 64;
constexpr size_t PIECE_ALIGN = 64;

size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

struct cpu_arena {
    std::mutex lock;
    chunk *newest = nullptr;  // pieces are carved from it; older ones follow
    int32_t chunks = 0;
};

size_t cpu_arena_bytes(void) { return sizeof(cpu_arena); }

cpu_arena *cpu_arena_init(void *memory) { return new (memory) cpu_arena; }

void cpu_arena_release(cpu_arena *arena) {
    if (!arena) return;
    for (chunk *c = arena->newest; c;) {
        chunk *next = c->next;
        mem_free(c);
        c = next;
    }
    arena->~cpu_arena();
}

void *cpu_arena_alloc(cpu_arena *arena, size_t bytes) {
    if (mem_fail_check()) return nullptr;
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX / 2) return nullptr;
    const size_t need = round_up(bytes, PIECE_ALIGN);
    std::lock_guard<std::mutex> hold(arena->lock);
    chunk *c = arena->newest;
    if (!c || c->bytes - c->used < need) {
        size_t chunk_bytes = round_up(HEADER_BYTES + need, MEM_HUGE_PAGE_BYTES);
        if (chunk_bytes < CPU_ARENA_CHUNK_BYTES) chunk_bytes = CPU_ARENA_CHUNK_BYTES;
        c = (chunk *)mem_block_alloc(MEM_HUGE_PAGE_BYTES, chunk_bytes);
        if (!c) return nullptr;
        mem_advise_huge_pages(c, chunk_bytes);
        c->next = arena->newest;
        c->bytes = chunk_bytes;
        c->used = HEADER_BYTES;
        c->live = 0;
        arena->newest = c;
        arena->chunks++;
    }
    void *p = (char *)c + c->used;
    c->used += need;
    c->live++;
    return p;
}

void cpu_arena_give(cpu_arena *arena, void *p) {
    if (!p) return;
    std::lock_guard<std::mutex> hold(arena->lock);
    for (chunk **at = &arena->newest; *at; at = &(*at)->next) {
        chunk *c = *at;
        if ((char *)p < (char *)c + HEADER_BYTES || (char *)p >= (char *)c + c->used) continue;
        if (--c->live == 0) {
            *at = c->next;
            arena->chunks--;
            mem_free(c);
        }
        return;
    }
}

int32_t cpu_arena_chunks(cpu_arena *arena) {
    std::lock_guard<std::mutex> hold(arena->lock);
    return arena->chunks;
}
