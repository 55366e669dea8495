// Fixed-size item pools in chunks.
#include "engine/decoder/slab_pool.h"

#include <string.h>

#include "base/memory.h"

namespace {

// Null is accepted, so slab_pool_take can pass a chunk whose item memory or array growth failed.
void chunk_free(slab_chunk *c) {
    if (!c) return;
    mem_free(c->begin);
    mem_free(c);
}

}  // namespace

slab_pool *slab_pool_create(uint64_t item_size, int32_t items_per_chunk) {
    // Zeroed, the pool starts with no chunks, both arrays null and first_open at 0; chunks are
    // made by the first take.
    slab_pool *p = (slab_pool *)mem_calloc(1, sizeof(slab_pool));
    if (!p) return nullptr;
    p->item_size = item_size;
    p->items_per_chunk = items_per_chunk;
    return p;
}

// An item of a chunk with room: one given back, else a fresh one.
static void *chunk_take(slab_chunk *c) {
    c->used++;
    if (c->free_list) {
        void *item = c->free_list;
        // A given-back item's first pointer-sized bytes hold the next free item's address, which
        // is why items must be at least a pointer wide; memcpy reads it at any alignment.
        memcpy(&c->free_list, item, sizeof(void *));
        return item;
    }
    // With fresh 3 and item_size 24, the item starts 72 bytes into the chunk.
    return c->begin + (uint64_t)c->fresh++ * c->item_size;
}

void *slab_pool_take(slab_pool *pool) {
    // Full chunks are skipped only from first_open on, which slab_pool_give lowers whenever it
    // frees room in an earlier chunk.
    while (pool->first_open < pool->chunk_count &&
           pool->chunks[pool->first_open]->used == pool->chunks[pool->first_open]->capacity)
        pool->first_open++;
    if (pool->first_open < pool->chunk_count) {
        pool->live++;
        return chunk_take(pool->chunks[pool->first_open]);
    }
    slab_chunk *c = (slab_chunk *)mem_calloc(1, sizeof(slab_chunk));
    bool made = false;
    if (c) {
        c->item_size = pool->item_size;
        c->capacity = pool->items_per_chunk;
        c->begin = (uint8_t *)mem_alloc((size_t)(pool->item_size * (uint64_t)c->capacity));
        // Both arrays grow before the chunk is recorded; on failure chunk_count stays as it was,
        // so a grown chunks array only has an unused slot.
        const size_t room = (size_t)(pool->chunk_count + 1) * sizeof(slab_chunk *);
        slab_chunk **grown = c->begin ? (slab_chunk **)mem_realloc(pool->chunks, room) : nullptr;
        if (grown) pool->chunks = grown;
        slab_chunk **sorted = grown ? (slab_chunk **)mem_realloc(pool->by_address, room) : nullptr;
        if (sorted) pool->by_address = sorted;
        made = sorted != nullptr;
    }
    if (!made) {
        chunk_free(c);
        return nullptr;
    }
    c->end = c->begin + pool->item_size * (uint64_t)c->capacity;
    c->number = pool->chunk_count;
    pool->chunks[pool->chunk_count] = c;
    int32_t at = pool->chunk_count;
    // Insertion keeps by_address sorted by begin, which the binary search in slab_pool_give needs.
    while (at > 0 && pool->by_address[at - 1]->begin > c->begin) {
        pool->by_address[at] = pool->by_address[at - 1];
        at--;
    }
    pool->by_address[at] = c;
    pool->chunk_count++;
    pool->live++;
    return chunk_take(c);
}

void slab_pool_give(slab_pool *pool, void *item) {
    uint8_t *p = (uint8_t *)item;
    // The last chunk whose memory begins at or before the item.
    int32_t lo = 0, hi = pool->chunk_count;
    // Ends with lo at the first chunk beginning after p, so lo - 1 is the last one beginning at or
    // before it.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (pool->by_address[mid]->begin <= p) lo = mid + 1;
        else hi = mid;
    }
    // A pointer before every chunk, or past its chunk's end, is ignored.
    if (lo == 0) return;
    slab_chunk *c = pool->by_address[lo - 1];
    if (p >= c->end) return;
    memcpy(p, &c->free_list, sizeof(void *));
    c->free_list = p;
    c->used--;
    pool->live--;
    if (c->number < pool->first_open) pool->first_open = c->number;
}

void slab_pool_empty(slab_pool *pool) {
    for (int32_t i = 0; i < pool->chunk_count; i++) {
        slab_chunk *c = pool->chunks[i];
        c->used = 0;
        // Resetting fresh hands the chunk's items out again from begin.
        c->fresh = 0;
        c->free_list = nullptr;
    }
    pool->live = 0;
    pool->first_open = 0;
}

void slab_pool_free(slab_pool *pool) {
    if (!pool) return;
    for (int32_t i = 0; i < pool->chunk_count; i++) chunk_free(pool->chunks[i]);
    mem_free(pool->chunks);
    mem_free(pool->by_address);
    mem_free(pool);
}

