// Fixed-size items carved from 2 MB aligned blocks. Each thread takes items
// from a pool of its own (normalisers of different engines run on different
// threads, and one shared lock made four of them together slower than one);
// a block remembers its pool, so an item given back on another thread (an
// engine used from one thread, then another) goes back to its own block.
// A pool whose thread has ended is freed with its last block.
#include "textnorm/item_pool.h"

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <new>
#include <thread>

#include "base/memory.h"
#include "base/thread_key.h"
#include "textnorm/token.h"

namespace {

const size_t ITEM_SIZES[TN_ITEM_KINDS] = {(sizeof(norm_token) + 7) / 8 * 8, 16, 32};

#ifndef MEM_PIECES_FROM_HEAP

constexpr size_t BLOCK_BYTES = MEM_HUGE_PAGE_BYTES;

struct pool;

// A block's header, at its start; the items follow. A free item holds the
// next free item of its block in its first bytes.
struct block {
    block *prev, *next;  // in its kind's list of blocks with free items
    void *free_items;
    pool *owner;
    uint32_t live;       // items handed out and not given back
    uint32_t carved;     // items carved so far, from the start of the items
    uint32_t capacity;
    int kind;
    bool listed;
};
constexpr size_t HEADER_BYTES = (sizeof(block) + 63) / 64 * 64;

struct kind_state {
    block *open = nullptr;  // blocks with free items
    uint32_t blocks = 0;    // blocks held
    uint32_t empty = 0;     // blocks holding no items (at most one is kept)
};

// A pool's lock: held for a few dozen instructions, and besides the pool's
// own thread another takes it only to give an item back, so it is all but
// never contended; a waiter yields the processor between tries. Taking it
// is an exchange, where a mutex's lock and unlock are two calls of the
// thread library for every item.
class spin_lock {
  public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire))
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> held_{false};
};

struct pool {
    // Held for every change.
    spin_lock lock;
    kind_state kinds[TN_ITEM_KINDS];
    uint32_t blocks = 0;     // of every kind
    bool orphaned = false;   // its thread has ended: no block is kept empty
};

block *block_of(void *item) { return (block *)((uintptr_t)item & ~(uintptr_t)(BLOCK_BYTES - 1)); }

void list_block(kind_state &k, block *b) {
    b->prev = nullptr;
    b->next = k.open;
    if (k.open) k.open->prev = b;
    k.open = b;
    b->listed = true;
}

void unlist_block(kind_state &k, block *b) {
    if (b->prev) b->prev->next = b->next;
    else k.open = b->next;
    if (b->next) b->next->prev = b->prev;
    b->prev = b->next = nullptr;
    b->listed = false;
}

block *new_block(pool *p, int kind) {
    auto *b = (block *)mem_block_alloc(BLOCK_BYTES, BLOCK_BYTES);
    if (!b) return nullptr;
    // The first block of a kind fills page by page, so a normaliser of short
    // utterances holds little; the blocks a long text needs after it ask for
    // huge pages.
    if (p->kinds[kind].blocks > 0) mem_advise_huge_pages(b, BLOCK_BYTES);
    b->prev = b->next = nullptr;
    b->free_items = nullptr;
    b->owner = p;
    b->live = 0;
    b->carved = 0;
    b->capacity = (uint32_t)((BLOCK_BYTES - HEADER_BYTES) / ITEM_SIZES[kind]);
    b->kind = kind;
    b->listed = false;
    p->kinds[kind].blocks++;
    p->kinds[kind].empty++;
    p->blocks++;
    return b;
}

void free_block(pool *p, block *b) {
    kind_state &k = p->kinds[b->kind];
    unlist_block(k, b);
    k.blocks--;
    p->blocks--;
    mem_free(b);
}

// A pool is made as its blocks are (mem_block_alloc): the seam counts the
// items, not what holds them.
pool *pool_new() {
    void *memory = mem_block_alloc(alignof(pool), sizeof(pool));
    return memory ? new (memory) pool : nullptr;
}

void pool_free(pool *p) {
    p->~pool();
    mem_free(p);
}

// The calling thread's pool, made with its first item: the thread's value
// of a key (base/thread_key.h), set as the pool is made (where a failure
// fails the item), whose destructor runs at the thread's end: the pool's
// empty blocks go, and the pool goes with its last block (now, or when
// another thread gives back the last item of it).
void pool_thread_end(void *value) {
    auto *p = (pool *)value;
    bool last;
    {
        std::lock_guard<spin_lock> hold(p->lock);
        p->orphaned = true;
        for (kind_state &k : p->kinds)
            for (block *b = k.open, *next; b; b = next) {
                next = b->next;
                if (b->live == 0) {
                    k.empty--;
                    free_block(p, b);
                }
            }
        last = p->blocks == 0;
    }
    if (last) pool_free(p);
}

std::mutex g_key_lock;
thread_key g_pool_key;

pool *thread_pool() { return (pool *)thread_key_get(&g_pool_key); }

// The calling thread's new pool, registered for the thread's end; NULL when
// either the pool or its registration cannot be had (the key is made with
// the first pool of the process, and tried again after a failure).
pool *thread_pool_new() {
    pool *p = pool_new();
    if (!p) return nullptr;
    bool registered;
    {
        std::lock_guard<std::mutex> hold(g_key_lock);
        registered = thread_key_make(&g_pool_key, pool_thread_end) && thread_key_set(&g_pool_key, p);
    }
    if (!registered) {
        pool_free(p);
        return nullptr;
    }
    return p;
}

// At unload the unloading thread's pool goes as at its thread's end, and the
// key goes: its destructor must not outlive the library's code.
__attribute__((destructor)) void item_pools_unload() {
    std::lock_guard<std::mutex> hold(g_key_lock);
    if (pool *p = thread_pool()) {
        thread_key_set(&g_pool_key, nullptr);
        pool_thread_end(p);
    }
    thread_key_delete(&g_pool_key);
}

#endif  // MEM_PIECES_FROM_HEAP

}  // namespace

size_t tn_item_size(int kind) { return ITEM_SIZES[kind]; }

#ifdef MEM_PIECES_FROM_HEAP

void *tn_item_alloc(int kind) { return mem_alloc(ITEM_SIZES[kind]); }

void tn_item_free(void *item) { mem_free(item); }

#else

void *tn_item_alloc(int kind) {
    if (mem_fail_check()) return nullptr;
    pool *p = thread_pool();
    if (!p && !(p = thread_pool_new())) return nullptr;
    std::lock_guard<spin_lock> hold(p->lock);
    kind_state &k = p->kinds[kind];
    block *b = k.open;
    if (!b) {
        b = new_block(p, kind);
        if (!b) return nullptr;
        list_block(k, b);
    }
    void *item;
    if (b->free_items) {
        item = b->free_items;
        b->free_items = *(void **)item;
    } else {
        item = (char *)b + HEADER_BYTES + (size_t)b->carved++ * ITEM_SIZES[kind];
    }
    if (b->live++ == 0) k.empty--;
    if (!b->free_items && b->carved == b->capacity) unlist_block(k, b);
    return item;
}

void tn_item_free(void *item) {
    if (!item) return;
    block *b = block_of(item);
    pool *p = b->owner;
    bool last = false;
    {
        std::lock_guard<spin_lock> hold(p->lock);
        kind_state &k = p->kinds[b->kind];
        *(void **)item = b->free_items;
        b->free_items = item;
        if (!b->listed) list_block(k, b);
        if (--b->live > 0) return;
        if (k.empty > 0 || p->orphaned) {
            free_block(p, b);
            last = p->orphaned && p->blocks == 0;
        } else {
            k.empty++;
        }
    }
    if (last) pool_free(p);
}

#endif
