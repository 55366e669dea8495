// Hypotheses and the hypothesis table with its index.
#include "engine/decoder/hyp_table.h"

#include <float.h>
#include <string.h>

#include "base/memory.h"
#include "engine/decoder/open_index.h"

// Frees a released hypothesis, then walks back its prev chain, dropping one reference per ancestor
// and freeing each whose count reaches 0. For example, with A <- B <- C, freeing C takes B from 1
// to 0 references, so B is freed too, and A, going from 2 to 1, stops the walk.
void hyp_free_released(hypothesis *h) {
    for (;;) {
        if (h->history) word_history_unpin(h->history);  // a stub has none
        hypothesis *prev = h->prev;
        slab_pool_give(h->owner, h);
        h = prev;
        if (!h || --h->references > 0) return;
    }
}

// Buckets and entries are both sized `size`. The index starts NULL (calloc) and is only built by
// hyp_index_reserve. If any allocation fails, everything made so far is undone and NULL returned.
hypothesis_table *hyp_table_create(int32_t size) {
    hypothesis_table *t = (hypothesis_table *)mem_calloc(1, sizeof(hypothesis_table));
    if (!t) return nullptr;
    t->size = size;
    t->entries = slab_pool_create(sizeof(hyp_entry), size);
    t->buckets = (hyp_entry **)mem_calloc((size_t)size, sizeof(hyp_entry *));
    if (!t->entries || !t->buckets) {
        slab_pool_free(t->entries);
        mem_free(t->buckets);
        mem_free(t);
        return nullptr;
    }
    return t;
}

qx_status_t hyp_index_reserve(hypothesis_table *t, int32_t count) {
    // When the index grows, the callback refills it from every bucket entry, re-probing each key
    // and caching the hypothesis cost in its slot.
    return open_index_reserve(&t->index, &t->index_size, 64, count, 0, [t](hyp_slot *, int32_t) {
        for (int32_t b = 0; b < t->size; b++) {
            for (hyp_entry *e = t->buckets[b]; e; e = e->next) {
                const uint32_t key = hyp_key(e->hyp->state, e->hyp->blank);
                t->index[hyp_index_probe(t, key)] = hyp_slot{e, key, e->hyp->cost};
            }
        }
    });
}

// Removes an entry, moving later entries of its probe run back into the gap.
static void index_remove(hypothesis_table *t, const hyp_entry *entry) {
    // Probes wrap with this mask, which relies on index_size being a power of two.
    const uint32_t mask = (uint32_t)(t->index_size - 1);
    uint32_t gap = hyp_index_probe(t, hyp_key(entry->hyp->state, entry->hyp->blank));
    // An entry whose probe does not land on it is not in the index, so there is nothing to remove.
    if (t->index[gap].entry != entry) return;
    t->index[gap].entry = nullptr;
    for (uint32_t i = (gap + 1) & mask; t->index[i].entry; i = (i + 1) & mask) {
        const uint32_t home = hyp_index_home(t, t->index[i].key);
        // The entry may fill the gap when its home lies cyclically outside (gap, i].
        if (((i - home) & mask) >= ((i - gap) & mask)) {
            t->index[gap] = t->index[i];
            t->index[i].entry = nullptr;
            gap = i;
        }
    }
}

hypothesis *hyp_table_find(const hypothesis_table *table, int32_t state, uint8_t blank) {
    const hyp_entry *e = hyp_table_seek(table, state, blank).found;
    return e ? e->hyp : nullptr;
}

float hyp_table_cost(const hypothesis_table *table, int32_t state, uint8_t blank) {
    const hyp_place place = hyp_table_seek(table, state, blank);
    // FLT_MAX for a missing hypothesis lets any real cost compare lower.
    return place.found ? hyp_place_cost(place) : FLT_MAX;
}

qx_status_t hyp_table_insert(hypothesis_table *table, hypothesis *hyp) {
    return hyp_table_insert_at(table, hyp, HYP_ORDER_NEXT);
}

qx_status_t hyp_table_insert_at(hypothesis_table *table, hypothesis *hyp, uint32_t order) {
    // The seek result is handed to put, so the insertion reuses the place already found rather
    // than searching again.
    return hyp_table_put(table, hyp_table_seek(table, hyp->state, hyp->blank), hyp, order);
}

qx_status_t hyp_table_remove_next(hypothesis_table *table, hyp_iterator *it) {
    hyp_entry *e = it->entry;
    if (!e) return QX_STATUS_STOP_ITERATION;
    // The iterator advances before the entry is unlinked and pooled, so it never points at freed
    // memory.
    hyp_iterator_next(table, it);
    // The index slot is removed while e->hyp is still readable, because index_remove recomputes
    // the key from it.
    if (table->index) index_remove(table, e);
    if (e->prev) e->prev->next = e->next;
    else table->buckets[hyp_bucket(table->size, e->hyp->state, e->hyp->blank)] = e->next;
    if (e->next) e->next->prev = e->prev;
    hypothesis *h = e->hyp;
    slab_pool_give(table->entries, e);
    table->count--;
    hyp_release(h);
    return it->entry ? QX_STATUS_SUCCESS : QX_STATUS_STOP_ITERATION;
}

void hyp_table_remove_above(hypothesis_table *table, float limit) {
    // A large table mostly loses most of its entries: its index is filled
    // again from those that stay rather than emptied one entry at a time.
    hyp_slot *index = table->index;
    // With table->index NULL, hyp_table_remove_next skips index_remove for every entry taken out.
    table->index = nullptr;
    hyp_iterator it = hyp_table_begin(table);
    while (it.entry) {
        if (it.entry->hyp->cost > limit) hyp_table_remove_next(table, &it);
        else hyp_iterator_next(table, &it);
    }
    if (!index) return;
    // Zeroing marks every slot empty before the survivors are re-probed into it.
    memset(index, 0, (size_t)table->index_size * sizeof(hyp_slot));
    table->index = index;
    for (it = hyp_table_begin(table); it.entry; hyp_iterator_next(table, &it)) {
        const hypothesis *h = it.entry->hyp;
        const uint32_t key = hyp_key(h->state, h->blank);
        table->index[hyp_index_probe(table, key)] = hyp_slot{it.entry, key, h->cost};
    }
}

void hyp_table_clear(hypothesis_table *table) {
    for (int32_t b = 0; b < table->size; b++)
        for (hyp_entry *e = table->buckets[b]; e; e = e->next) hyp_release(e->hyp);
    memset(table->buckets, 0, (size_t)table->size * sizeof(hyp_entry *));
    slab_pool_empty(table->entries);
    // The next frame of a large search is about as large: it keeps the
    // index rather than growing one again. A smaller one grows its own.
    if (table->index && 4 * (int64_t)table->peak >= table->index_size) {
        // For example, an index of 256 slots is kept after a peak of 64 entries but freed after a
        // peak of 63.
        memset(table->index, 0, (size_t)table->index_size * sizeof(hyp_slot));
    } else {
        mem_free(table->index);
        table->index = nullptr;
        table->index_size = 0;
    }
    table->count = 0;
    table->peak = 0;
    // Resetting next_order restarts insertion order for the next frame.
    table->next_order = 0;
}

void hyp_table_free(hypothesis_table *table) {
    if (!table) return;
    for (int32_t b = 0; b < table->size; b++)
        for (hyp_entry *e = table->buckets[b]; e; e = e->next) hyp_release(e->hyp);
    mem_free(table->index);
    mem_free(table->buckets);
    slab_pool_free(table->entries);
    mem_free(table);
}

