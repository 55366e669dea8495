// The decoder's fixed-size item pools (hypotheses and table entries).
#pragma once

#include <stdint.h>

// Fixed-size item pool in chunks (items of at least a pointer's size); take
// and give are O(1) inside a chunk and nothing returns to the system before
// the pool is freed. Take uses the first chunk (in creation order) with
// room, an item given back before a fresh one; give finds the item's chunk
// by binary search over the chunks' addresses.
typedef struct slab_chunk {
    uint64_t item_size;
    int32_t capacity;
    uint8_t *begin;
    uint8_t *end;
    int32_t used;
    int32_t fresh;    // slots from this one on were never handed out
    void *free_list;  // items given back, each holding the next one's address
    int32_t number;   // place in creation order
} slab_chunk;

typedef struct slab_pool {
    uint64_t item_size;
    int32_t items_per_chunk;
    int32_t live;
    int32_t chunk_count;
    slab_chunk **chunks;      // in creation order
    slab_chunk **by_address;  // the same chunks ordered by their item memory
    int32_t first_open;       // every chunk before this one (creation order) is full
} slab_pool;

slab_pool *slab_pool_create(uint64_t item_size, int32_t items_per_chunk);
void *slab_pool_take(slab_pool *pool);
void slab_pool_give(slab_pool *pool, void *item);
// Every item of the pool free again (nothing is handed back to the system).
void slab_pool_empty(slab_pool *pool);
void slab_pool_free(slab_pool *pool);
