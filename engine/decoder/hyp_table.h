// Hypotheses and the table of a frame's live hypotheses, keyed by (state,
// blank): buckets that keep the order of iteration and, for a large table,
// an open-addressing index for lookups.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"
#include "engine/decoder/slab_pool.h"
#include "engine/decoder/word_history.h"

// A path is cut once its words are reported: the hypotheses before the
// stretch that points at the emitted node are replaced by a stub, a
// hypothesis with prev and history NULL whose frame is that of the
// hypothesis it replaced and which carries what finalisation's long-gap rule
// needs from them (label: a long gap was found there; state: the frame the
// rule compares across the cut, -1 for none). Runs of identical blank
// hypotheses (same label, state and history) are linked first to last, the
// ones between released.
typedef struct hypothesis {
    struct hypothesis *prev;  // NULL only for a root or a stub
    int32_t label;            // arc index, -1 for a root, or a punctuation id
    int32_t state;
    float cost;
    float acoustic;  // sum of -score over every frame of the path
    float graph;     // sum of arc weight / 8 (unscaled)
    int32_t references;
    word_history_node *history;
    slab_pool *owner;
    int32_t frame;
    uint8_t blank;
} hypothesis;

typedef struct hyp_entry {
    struct hyp_entry *prev;
    struct hyp_entry *next;
    hypothesis *hyp;
    uint32_t order;  // place in iteration: a bucket lists its entries by descending order
} hyp_entry;

typedef struct hypothesis_table {
    slab_pool *entries;
    int32_t size;  // power of two
    hyp_entry **buckets;
    int32_t count;
    // Once the table holds many more entries than buckets, lookups go
    // through this open-addressing index of the entries by (state, blank)
    // (index_size slots, a power of two, at most half of them used); the
    // buckets keep the order of iteration.
    struct hyp_slot *index;
    int32_t index_size;
    int32_t peak;  // the most entries held at once
    uint32_t next_order;  // above every entry's order: an insert without one goes first in its bucket
} hypothesis_table;

// A slot of a table's index: the entry (NULL: empty), its key and the cost
// of its hypothesis, which lookups compare without reaching the hypothesis.
typedef struct hyp_slot {
    hyp_entry *entry;
    uint32_t key;  // state * 2 + blank
    float cost;
} hyp_slot;

// The key of (state, blank) in a table's index and in the frame's records,
// and its bucket in a table of `size` buckets (which orders iteration).
static inline uint32_t hyp_key(int32_t state, uint8_t blank) { return (uint32_t)state * 2u + blank; }
static inline int32_t hyp_bucket(int32_t size, int32_t state, uint8_t blank) {
    return (int32_t)(((uint32_t)state + blank) & (uint32_t)(size - 1));
}

typedef struct hyp_iterator {
    int32_t bucket;
    hyp_entry *entry;  // NULL: exhausted
} hyp_iterator;

hypothesis_table *hyp_table_create(int32_t size);
qx_status_t hyp_table_insert(hypothesis_table *table, hypothesis *hyp);
// Inserts as hyp_table_insert; a new entry takes `order` (unique in the
// table) for its place in its bucket.
qx_status_t hyp_table_insert_at(hypothesis_table *table, hypothesis *hyp, uint32_t order);
hypothesis *hyp_table_find(const hypothesis_table *table, int32_t state, uint8_t blank);
// The cost of the hypothesis stored for (state, blank); FLT_MAX when none.
float hyp_table_cost(const hypothesis_table *table, int32_t state, uint8_t blank);
// Releases every hypothesis and empties the table, keeping its memory for a
// later frame (its index too, when the table filled a quarter of it).
void hyp_table_clear(hypothesis_table *table);
// Iteration: bucket by bucket, each bucket from its latest entry to its
// first. Inline: every walk over a frame's table goes through them.
static inline hyp_iterator hyp_table_begin(const hypothesis_table *table) {
    hyp_iterator it = {table->size, 0};
    for (int32_t b = 0; b < table->size; b++) {
        if (table->buckets[b]) {
            it.bucket = b;
            it.entry = table->buckets[b];
            break;
        }
    }
    return it;
}
static inline void hyp_iterator_next(const hypothesis_table *table, hyp_iterator *it) {
    if (!it->entry) return;
    if (it->entry->next) {
        it->entry = it->entry->next;
        return;
    }
    for (int32_t b = it->bucket + 1; b < table->size; b++) {
        if (table->buckets[b]) {
            it->bucket = b;
            it->entry = table->buckets[b];
            return;
        }
    }
    it->bucket = table->size;
    it->entry = 0;
}
// Releases the entry's hypothesis and unlinks it; the iterator moves on.
// Returns 4 (STOP_ITERATION) when no entry follows.
qx_status_t hyp_table_remove_next(hypothesis_table *table, hyp_iterator *it);
// Removes every hypothesis whose cost is above `limit`, in iteration order.
void hyp_table_remove_above(hypothesis_table *table, float limit);
void hyp_table_free(hypothesis_table *table);
// Frees a hypothesis that nothing refers to any more, and releases its
// predecessor.
void hyp_free_released(hypothesis *hyp);
// Drops a reference to hyp, freeing it (and what only it held) with the last.
static inline void hyp_release(hypothesis *hyp) {
    if (hyp && --hyp->references <= 0) hyp_free_released(hyp);
}

// Entries per bucket beyond which a table builds its index.
enum { HYP_INDEX_FROM_LOAD = 4 };

// Makes room in the table's index for `count` entries (at most half the
// slots used), filling a new index from the buckets when it has to grow.
qx_status_t hyp_index_reserve(hypothesis_table *table, int32_t count);

// The home slot of a key in an index of `size` slots (a power of two): keys
// below the size are their own slot; each further block of that many keys
// starts at an offset of its own. Neighbouring states, which a hypothesis's
// arcs mostly reach one after the other, stay neighbours.
static inline uint32_t hyp_key_home(uint32_t key, int32_t size) {
    const int bits = __builtin_ctz((uint32_t)size);
    return (key + (key >> bits) * 0x9E3779B1u) & (uint32_t)(size - 1);
}
static inline uint32_t hyp_index_home(const hypothesis_table *t, uint32_t key) {
    return hyp_key_home(key, t->index_size);
}

// The index slot holding `key`, or the empty slot where it would go.
static inline uint32_t hyp_index_probe(const hypothesis_table *t, uint32_t key) {
    const uint32_t mask = (uint32_t)(t->index_size - 1);
    uint32_t i = hyp_index_home(t, key);
    while (t->index[i].entry && t->index[i].key != key) i = (i + 1) & mask;
    return i;
}

// A new hypothesis from `pool` (NULL when it has no room) after `prev`, which
// it holds a reference on (NULL for a root or a stub), pointing at `history`
// (whose reference for it the caller holds). Nothing refers to it yet.
__attribute__((always_inline)) static inline hypothesis *hyp_make(slab_pool *pool, hypothesis *prev, int32_t label,
                                                                  int32_t state, uint8_t blank, float cost,
                                                                  float acoustic, float graph,
                                                                  word_history_node *history, int32_t frame) {
    hypothesis *h = (hypothesis *)slab_pool_take(pool);
    if (!h) return nullptr;
    if (prev) prev->references++;
    h->prev = prev;
    h->label = label;
    h->state = state;
    h->cost = cost;
    h->acoustic = acoustic;
    h->graph = graph;
    h->references = 0;
    h->history = history;
    h->owner = pool;
    h->frame = frame;
    h->blank = blank;
    return h;
}

// Where (state, blank) is in a table: its entry (NULL: none) and, when the
// table has an index, its slot there. The lookup and the put below are
// inlined into the search's extension: in a small frame the calls cost about
// as much as their work.
typedef struct hyp_place {
    hyp_entry *found;
    hyp_slot *slot;
} hyp_place;

__attribute__((always_inline)) static inline hyp_place hyp_table_seek(const hypothesis_table *t, int32_t state,
                                                                     uint8_t blank) {
    if (t->index) {
        hyp_slot *slot = &t->index[hyp_index_probe(t, hyp_key(state, blank))];
        return hyp_place{slot->entry, slot};
    }
    for (hyp_entry *e = t->buckets[hyp_bucket(t->size, state, blank)]; e; e = e->next)
        if (e->hyp->state == state && e->hyp->blank == blank) return hyp_place{e, nullptr};
    return hyp_place{nullptr, nullptr};
}

// The cost of the hypothesis at `place`; it must have one.
static inline float hyp_place_cost(hyp_place place) {
    return place.slot ? place.slot->cost : place.found->hyp->cost;
}

// The order of a new entry that goes after every entry so far: the table's
// next_order, read when the entry is made, so that a caller does not hold it
// in a register (or on the stack) while it makes the hypothesis.
enum : uint32_t { HYP_ORDER_NEXT = UINT32_MAX };

// Puts hyp into the table at `place` (hyp_table_seek of its key): in place of
// the entry found there or, when none was, in a new entry that takes `order`
// (or HYP_ORDER_NEXT).
__attribute__((always_inline)) static inline qx_status_t hyp_table_put(hypothesis_table *table, hyp_place place,
                                                                      hypothesis *hyp, uint32_t order) {
    if (place.found) {
        hypothesis *old = place.found->hyp;
        hyp->references++;
        place.found->hyp = hyp;
        if (place.slot) place.slot->cost = hyp->cost;
        hyp_release(old);
        return QX_STATUS_SUCCESS;
    }
    const int32_t count = table->count + 1;
    if ((table->index || count > HYP_INDEX_FROM_LOAD * table->size) && hyp_index_reserve(table, count) != 0)
        return QX_STATUS_OUT_OF_MEMORY;
    hyp_entry *e = (hyp_entry *)slab_pool_take(table->entries);
    if (!e) return QX_STATUS_OUT_OF_MEMORY;
    if (order == HYP_ORDER_NEXT) order = table->next_order;
    // After the entries of later orders: mostly the first place.
    const int32_t b = hyp_bucket(table->size, hyp->state, hyp->blank);
    hyp_entry *before = nullptr, *after = table->buckets[b];
    while (after && after->order > order) {
        before = after;
        after = after->next;
    }
    e->prev = before;
    e->next = after;
    if (after) after->prev = e;
    if (before) before->next = e;
    else table->buckets[b] = e;
    e->hyp = hyp;
    e->order = order;
    if (order >= table->next_order) table->next_order = order + 1;
    hyp->references++;
    table->count = count;
    if (count > table->peak) table->peak = count;
    if (table->index) {
        const uint32_t key = hyp_key(hyp->state, hyp->blank);
        table->index[hyp_index_probe(table, key)] = hyp_slot{e, key, hyp->cost};
    }
    return QX_STATUS_SUCCESS;
}
