// Beam-search decoder state: pools, hypothesis table, word-history tree,
// creation, reset and the two queries used by finalisation and endpointing.
#include "engine/decoder/decoder.h"

#include <float.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"

namespace {
constexpr qx_status_t OK = QX_STATUS_SUCCESS;

bool is_stub(const hypothesis *h) { return !h->prev && !h->history; }

// h is a blank hypothesis whose predecessor is an identical blank one of an
// earlier frame (so h is not the first of its run).
bool continues_blank_run(const hypothesis *h) {
    const hypothesis *p = h->prev;
    return h->blank && p && p->history && p->blank && p->label == h->label && p->state == h->state &&
           p->history == h->history && p->frame < h->frame;
}
constexpr qx_status_t NOMEM = QX_STATUS_OUT_OF_MEMORY;
constexpr qx_status_t BAD = QX_STATUS_INVALID_ARGUMENT;

void chunk_free(slab_chunk *c) {
    if (!c) return;
    mem_free(c->begin);
    mem_free(c);
}

// Frees every node of a tree (iteratively; the tree depth is unbounded).
void history_free_tree(word_history_node *root) {
    word_history_node *n = root;
    while (n) {
        if (n->child_count > 0) {
            word_history_node *c = n->children[--n->child_count];
            c->parent = n;
            n = c;
            continue;
        }
        word_history_node *parent = n == root ? nullptr : n->parent;
        mem_free(n->children);
        mem_free(n);
        n = parent;
    }
}

void history_pin(word_history_node *n) { n->references++; }
void history_unpin(word_history_node *n) {
    n->references--;
    word_history_release(n);
}

// Removes a child from its parent's children in constant time: the last
// child takes its place.
void history_unlink(word_history_node *parent, word_history_node *child) {
    const int32_t at = child->index;
    if (at < 0 || at >= parent->child_count || parent->children[at] != child) return;
    word_history_node *last = parent->children[--parent->child_count];
    parent->children[at] = last;
    last->index = at;
    if (parent->child_count == 0) {
        mem_free(parent->children);
        parent->children = nullptr;
        parent->child_capacity = 0;
    }
}

}  // namespace

extern "C" {

decoder_values decoder_values_from_q10(const int16_t q10[5]) {
    decoder_values v;
    v.graph_weight_scale = (float)q10[0] / 1024.0f;
    v.blank_penalty = (float)q10[1] / 1024.0f;
    v.punctuation_penalty = (float)q10[2] / 1024.0f;
    v.beam = (float)q10[3] / 1024.0f;
    v.output_beam = (float)q10[4] / 1024.0f;
    return v;
}

// ---- slab pool ----

slab_pool *slab_pool_create(uint64_t item_size, int32_t items_per_chunk) {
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
        memcpy(&c->free_list, item, sizeof(void *));
        return item;
    }
    return c->begin + (uint64_t)c->fresh++ * c->item_size;
}

void *slab_pool_take(slab_pool *pool) {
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
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (pool->by_address[mid]->begin <= p) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return;
    slab_chunk *c = pool->by_address[lo - 1];
    if (p >= c->end) return;
    memcpy(p, &c->free_list, sizeof(void *));
    c->free_list = p;
    c->used--;
    pool->live--;
    if (c->number < pool->first_open) pool->first_open = c->number;
}

// Every item of the pool free again (nothing is handed back to the system).
static void slab_pool_empty(slab_pool *pool) {
    for (int32_t i = 0; i < pool->chunk_count; i++) {
        slab_chunk *c = pool->chunks[i];
        c->used = 0;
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

// ---- word history ----

word_history_node *word_history_find(const word_history_node *parent, int32_t key, int32_t first_frame) {
    // The newest children come last, and a lookup is mostly for one made in
    // the same frame.
    for (int32_t i = parent->child_count - 1; i >= 0; i--) {
        word_history_node *c = parent->children[i];
        if (c->key == key && c->first_frame == first_frame) return c;
    }
    return nullptr;
}

qx_status_t word_history_add(word_history_node *parent, int32_t key, int32_t last_seen, int32_t token_count,
                             int32_t first_frame, int32_t last_frame, float graph_cost, float acoustic_cost,
                             word_history_node **out) {
    *out = nullptr;
    word_history_node *n = (word_history_node *)mem_calloc(1, sizeof(word_history_node));
    if (!n) return NOMEM;
    if (parent->child_count == parent->child_capacity) {
        // Doubling keeps a node with many children linear in their number.
        const int32_t capacity = parent->child_capacity > 0 ? 2 * parent->child_capacity : 4;
        word_history_node **grown =
            (word_history_node **)mem_realloc(parent->children, (size_t)capacity * sizeof(word_history_node *));
        if (!grown) {
            mem_free(n);
            return NOMEM;
        }
        parent->children = grown;
        parent->child_capacity = capacity;
    }
    n->parent = parent;
    n->key = key;
    n->references = 1;
    n->last_seen = last_seen;
    n->graph_cost = graph_cost;
    n->acoustic_cost = acoustic_cost;
    n->token_count = token_count;
    n->first_frame = first_frame;
    n->last_frame = last_frame;
    n->index = parent->child_count;
    parent->children[parent->child_count++] = n;
    *out = n;
    return OK;
}

void word_history_release(word_history_node *node) {
    while (node && node->references == 0 && node->child_count == 0) {
        word_history_node *parent = node->parent;
        if (parent) history_unlink(parent, node);
        mem_free(node->children);
        mem_free(node);
        node = parent;
    }
}

// ---- hypotheses and the table ----

void hyp_release(hypothesis *h) {
    while (h) {
        if (--h->references > 0) return;
        word_history_node *node = h->history;
        if (node) {  // a stub has none
            node->references--;
            word_history_release(node);
        }
        hypothesis *prev = h->prev;
        slab_pool_give(h->owner, h);
        h = prev;
    }
}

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

static inline int32_t bucket_of(const hypothesis_table *t, int32_t state, uint8_t blank) {
    return hyp_bucket(t->size, state, blank);
}

// ---- the index of a large table ----

// Entries per bucket beyond which a table builds its index.
enum { INDEX_FROM_LOAD = 4 };

// Keys below the index size are their own slot; each further block of that
// many keys starts at an offset of its own. Neighbouring states, which a
// hypothesis's arcs mostly reach one after the other, stay neighbours.
static inline uint32_t index_home(const hypothesis_table *t, uint32_t key) {
    const int bits = __builtin_ctz((uint32_t)t->index_size);
    return (key + (key >> bits) * 0x9E3779B1u) & (uint32_t)(t->index_size - 1);
}

// The slot holding `key`, or the empty slot where it would go.
static uint32_t index_probe(const hypothesis_table *t, uint32_t key) {
    const uint32_t mask = (uint32_t)(t->index_size - 1);
    uint32_t i = index_home(t, key);
    while (t->index[i].entry && t->index[i].key != key) i = (i + 1) & mask;
    return i;
}

// Makes room for `count` entries (at most half the slots used), filling a
// new index from the buckets when it has to grow.
static qx_status_t index_reserve(hypothesis_table *t, int32_t count) {
    if (t->index && 2 * (int64_t)count <= t->index_size) return OK;
    const int32_t size = mem_index_slots(t->index_size, 64, count);
    if (size == 0) return NOMEM;
    hyp_slot *slots = (hyp_slot *)mem_calloc((size_t)size, sizeof(hyp_slot));
    if (!slots) return NOMEM;
    mem_free(t->index);
    t->index = slots;
    t->index_size = (int32_t)size;
    for (int32_t b = 0; b < t->size; b++) {
        for (hyp_entry *e = t->buckets[b]; e; e = e->next) {
            const uint32_t key = hyp_key(e->hyp->state, e->hyp->blank);
            t->index[index_probe(t, key)] = hyp_slot{e, key, e->hyp->cost};
        }
    }
    return OK;
}

// Removes an entry, moving later entries of its probe run back into the gap.
static void index_remove(hypothesis_table *t, const hyp_entry *entry) {
    const uint32_t mask = (uint32_t)(t->index_size - 1);
    uint32_t gap = index_probe(t, hyp_key(entry->hyp->state, entry->hyp->blank));
    if (t->index[gap].entry != entry) return;
    t->index[gap].entry = nullptr;
    for (uint32_t i = (gap + 1) & mask; t->index[i].entry; i = (i + 1) & mask) {
        const uint32_t home = index_home(t, t->index[i].key);
        // The entry may fill the gap when its home lies cyclically outside (gap, i].
        if (((i - home) & mask) >= ((i - gap) & mask)) {
            t->index[gap] = t->index[i];
            t->index[i].entry = nullptr;
            gap = i;
        }
    }
}

// The lookup, making and putting of a successor are inlined into hyp_extend
// and hyp_extend_at: in a small frame the calls cost about as much as their
// work.
__attribute__((always_inline)) static inline hyp_entry *table_lookup(const hypothesis_table *t, int32_t state,
                                                                      uint8_t blank) {
    if (t->index) return t->index[index_probe(t, hyp_key(state, blank))].entry;
    for (hyp_entry *e = t->buckets[bucket_of(t, state, blank)]; e; e = e->next)
        if (e->hyp->state == state && e->hyp->blank == blank) return e;
    return nullptr;
}

hypothesis *hyp_table_find(const hypothesis_table *table, int32_t state, uint8_t blank) {
    const hyp_entry *e = table_lookup(table, state, blank);
    return e ? e->hyp : nullptr;
}

float hyp_table_cost(const hypothesis_table *table, int32_t state, uint8_t blank) {
    if (table->index) {
        const hyp_slot &slot = table->index[index_probe(table, hyp_key(state, blank))];
        return slot.entry ? slot.cost : FLT_MAX;
    }
    const hyp_entry *e = table_lookup(table, state, blank);
    return e ? e->hyp->cost : FLT_MAX;
}

qx_status_t hyp_table_insert(hypothesis_table *table, hypothesis *hyp) {
    return hyp_table_insert_at(table, hyp, table->next_order);
}

// Puts hyp into the table: in place of `found`, the entry of its key (with
// `slot`, its index slot when the table has an index), or, when found is
// NULL, in a new entry that takes `order`.
__attribute__((always_inline)) static inline qx_status_t table_put(hypothesis_table *table, hyp_entry *found,
                                                                  hyp_slot *slot, hypothesis *hyp, uint32_t order) {
    if (found) {
        hypothesis *old = found->hyp;
        hyp->references++;
        found->hyp = hyp;
        if (slot) slot->cost = hyp->cost;
        hyp_release(old);
        return OK;
    }
    const int32_t count = table->count + 1;
    if ((table->index || count > INDEX_FROM_LOAD * table->size) && index_reserve(table, count) != OK) return NOMEM;
    hyp_entry *e = (hyp_entry *)slab_pool_take(table->entries);
    if (!e) return NOMEM;
    // After the entries of later orders: mostly the first place.
    const int32_t b = bucket_of(table, hyp->state, hyp->blank);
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
        table->index[index_probe(table, key)] = hyp_slot{e, key, hyp->cost};
    }
    return OK;
}

qx_status_t hyp_table_insert_at(hypothesis_table *table, hypothesis *hyp, uint32_t order) {
    hyp_slot *slot = table->index ? &table->index[index_probe(table, hyp_key(hyp->state, hyp->blank))] : nullptr;
    hyp_entry *found = slot ? slot->entry : table_lookup(table, hyp->state, hyp->blank);
    return table_put(table, found, slot, hyp, order);
}

hyp_iterator hyp_table_begin(const hypothesis_table *table) {
    hyp_iterator it{0, nullptr};
    for (int32_t b = 0; b < table->size; b++) {
        if (table->buckets[b]) {
            it.bucket = b;
            it.entry = table->buckets[b];
            return it;
        }
    }
    it.bucket = table->size;
    return it;
}

void hyp_iterator_next(const hypothesis_table *table, hyp_iterator *it) {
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
    it->entry = nullptr;
}

qx_status_t hyp_table_remove_next(hypothesis_table *table, hyp_iterator *it) {
    hyp_entry *e = it->entry;
    if (!e) return QX_STATUS_STOP_ITERATION;
    hyp_iterator_next(table, it);
    if (table->index) index_remove(table, e);
    if (e->prev) e->prev->next = e->next;
    else table->buckets[bucket_of(table, e->hyp->state, e->hyp->blank)] = e->next;
    if (e->next) e->next->prev = e->prev;
    hypothesis *h = e->hyp;
    slab_pool_give(table->entries, e);
    table->count--;
    hyp_release(h);
    return it->entry ? OK : QX_STATUS_STOP_ITERATION;
}

void hyp_table_remove_above(hypothesis_table *table, float limit) {
    // A large table mostly loses most of its entries: its index is filled
    // again from those that stay rather than emptied one entry at a time.
    hyp_slot *index = table->index;
    table->index = nullptr;
    hyp_iterator it = hyp_table_begin(table);
    while (it.entry) {
        if (it.entry->hyp->cost > limit) hyp_table_remove_next(table, &it);
        else hyp_iterator_next(table, &it);
    }
    if (!index) return;
    memset(index, 0, (size_t)table->index_size * sizeof(hyp_slot));
    table->index = index;
    for (it = hyp_table_begin(table); it.entry; hyp_iterator_next(table, &it)) {
        const hypothesis *h = it.entry->hyp;
        const uint32_t key = hyp_key(h->state, h->blank);
        table->index[index_probe(table, key)] = hyp_slot{it.entry, key, h->cost};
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
        memset(table->index, 0, (size_t)table->index_size * sizeof(hyp_slot));
    } else {
        mem_free(table->index);
        table->index = nullptr;
        table->index_size = 0;
    }
    table->count = 0;
    table->peak = 0;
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

// The successor of prev (not yet in a table, no reference on it), pointing
// at its history node.
__attribute__((always_inline)) static inline qx_status_t make_successor(beam_decoder *d, int32_t state, uint8_t blank,
                                                                       int32_t label, hypothesis *prev, float cost,
                                                                       float acoustic, float graph, hypothesis **out) {
    word_history_node *h = prev->history;
    word_history_node *node = nullptr;
    if (decoder_is_punctuation_id(label)) {
        // The same mark chosen after the same history in the same frame
        // shares one node (its time is the frame).
        node = word_history_find(h, label, d->frame_counter);
        if (node) {
            if (node->last_seen < d->frame_counter) node->last_seen = d->frame_counter;
            node->references++;
        } else if (word_history_add(h, label, d->frame_counter, 0, d->frame_counter, d->frame_counter, 0.0f,
                                    acoustic, &node) != OK) {
            return NOMEM;
        }
    } else {
        node = h;
        if (node->last_seen < d->frame_counter) node->last_seen = d->frame_counter;
        node->references++;
    }
    hypothesis *hyp = (hypothesis *)slab_pool_take(d->hypotheses);
    if (!hyp) {
        node->references--;
        word_history_release(node);
        return NOMEM;
    }
    // A blank move that continues a run of identical blank hypotheses links
    // to the run's first one: every walk sees the run through its first and
    // last hypotheses alone.
    hypothesis *link = prev;
    if (!d->keep_whole_paths && blank && node == prev->history && state == prev->state && label == prev->label &&
        continues_blank_run(prev))
        link = prev->prev;
    link->references++;
    hyp->prev = link;
    hyp->label = label;
    hyp->state = state;
    hyp->cost = cost;
    hyp->acoustic = acoustic;
    hyp->graph = graph;
    hyp->references = 0;
    hyp->history = node;
    hyp->owner = d->hypotheses;
    hyp->frame = prev->frame + 1;
    hyp->blank = blank;
    *out = hyp;
    return OK;
}

// Puts a new successor into the table (table_put); a failure releases it.
__attribute__((always_inline)) static inline qx_status_t put_successor(hypothesis_table *table, hyp_entry *found,
                                                                      hyp_slot *slot, hypothesis *hyp, uint32_t order) {
    if (table_put(table, found, slot, hyp, order) == OK) return OK;
    hyp->references = 1;
    hyp_release(hyp);
    return NOMEM;
}

qx_status_t hyp_extend(beam_decoder *d, hypothesis_table *table, int32_t state, uint8_t blank, int32_t label,
                       hypothesis *prev, float cost, float acoustic, float graph) {
    // One lookup finds the key's entry for the comparison and the insert.
    hyp_slot *slot = table->index ? &table->index[index_probe(table, hyp_key(state, blank))] : nullptr;
    hyp_entry *found = slot ? slot->entry : table_lookup(table, state, blank);
    if (found && !(cost < (slot ? slot->cost : found->hyp->cost))) return OK;
    hypothesis *hyp;
    if (make_successor(d, state, blank, label, prev, cost, acoustic, graph, &hyp) != OK) return NOMEM;
    return put_successor(table, found, slot, hyp, table->next_order);
}

qx_status_t hyp_extend_at(beam_decoder *d, hypothesis_table *table, int32_t state, uint8_t blank, int32_t label,
                          hypothesis *prev, float cost, float acoustic, float graph, uint32_t order,
                          hypothesis **made) {
    *made = nullptr;
    hypothesis *hyp;
    if (make_successor(d, state, blank, label, prev, cost, acoustic, graph, &hyp) != OK) return NOMEM;
    hyp_slot *slot = table->index ? &table->index[index_probe(table, hyp_key(state, blank))] : nullptr;
    hyp_entry *found = slot ? slot->entry : table_lookup(table, state, blank);
    if (put_successor(table, found, slot, hyp, order) != OK) return NOMEM;
    *made = hyp;
    return OK;
}

// ---- decoder ----

static qx_status_t insert_root(const beam_decoder *d, slab_pool *pool, hypothesis_table *table, word_history_node *root) {
    hypothesis *h = (hypothesis *)slab_pool_take(pool);
    if (!h) return NOMEM;
    memset(h, 0, sizeof *h);
    h->label = DECODER_ROOT_LABEL;
    h->history = root;  // the root node starts with this reference
    h->owner = pool;
    h->frame = d->frame_counter;
    h->blank = 1;
    if (hyp_table_insert(table, h) != OK) {
        slab_pool_give(pool, h);
        return NOMEM;
    }
    return OK;
}

// Makes a fresh pool, table and history with one root hypothesis; on success
// replaces the decoder's (the old ones must already be released).
static qx_status_t fresh_search(const beam_decoder *d, slab_pool **pool_out, hypothesis_table **table_out,
                                word_history **history_out) {
    slab_pool *pool = slab_pool_create(sizeof(hypothesis), DECODER_HYPS_PER_CHUNK);
    hypothesis_table *table = hyp_table_create(d->table_size);
    word_history *history = (word_history *)mem_calloc(1, sizeof(word_history));
    word_history_node *root = (word_history_node *)mem_calloc(1, sizeof(word_history_node));
    qx_status_t st = (pool && table && history && root) ? OK : NOMEM;
    if (st == OK) {
        root->references = 1;
        history->root = history->emitted = history->delivered = root;
        st = insert_root(d, pool, table, root);
    }
    if (st != OK) {
        if (table) {
            // The root hypothesis may be in the table: its release must not
            // free the root node, which is freed below.
            if (root) root->references++;
            hyp_table_free(table);
        }
        slab_pool_free(pool);
        mem_free(history);
        mem_free(root);
        return st;
    }
    history_pin(root);  // the emitted mark holds the node
    *pool_out = pool;
    *table_out = table;
    *history_out = history;
    return OK;
}

// Frees a search's hypotheses, table and word history, and clears them.
static void release_parts(slab_pool **pool, hypothesis_table **table, word_history **history) {
    if (*history) history_pin((*history)->root);
    hyp_table_free(*table);
    *table = nullptr;
    if (*history) {
        history_unpin((*history)->emitted);
        (*history)->root->references = 0;
        history_free_tree((*history)->root);
        mem_free(*history);
        *history = nullptr;
    }
    slab_pool_free(*pool);
    *pool = nullptr;
}

static void release_search(beam_decoder *d) { release_parts(&d->hypotheses, &d->table, &d->history); }

// Refuses the model with a 211 record: what disagrees, with its numbers.
__attribute__((format(printf, 1, 2))) static qx_status_t model_invalid(const char *format, ...) {
    char text[320];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error_push(&ERR_MODEL_INVALID, text);
    return BAD;
}

// Names a cycle that lowers its cost: from `from`, a state the search found
// lowered again and again, predecessors lead onto the cycle (each state's
// last lowering came from pred_state over an arc of weight pred_weight).
static qx_status_t refuse_cycle(int32_t from, int32_t members, const int32_t *pred_state, const int32_t *pred_weight,
                                float scale) {
    int32_t on = from;
    for (int32_t i = 0; i < members && on >= 0; i++) on = pred_state[on];
    if (on < 0)
        return model_invalid("the decoding graph's word-end and back-off arcs make a cycle among %d states (state %d "
                             "one of them) that lowers its cost with the graph weight scale %g",
                             members, from, (double)scale);
    int32_t arcs = 0, first = on;
    int64_t weight = 0;
    int32_t at = on;
    do {
        weight += pred_weight[at];
        arcs++;
        at = pred_state[at];
        if (at < first) first = at;
    } while (at != on && arcs <= members);
    return model_invalid("the decoding graph's word-end and back-off arcs make a cycle of %d arcs through state %d "
                         "whose weights add up to %lld eighths: with the graph weight scale %g each round of it "
                         "lowers a cost by %g",
                         arcs, first, (long long)weight, (double)scale, -(double)scale * (double)weight * 0.125);
}

// Rejects graphs whose word-end and back-off arcs form a cycle of negative
// total cost, on which the closure of a frame would not end. Only arcs inside
// one strongly connected component of the epsilon arcs can lie on a cycle;
// a component with a cost-lowering arc is searched for a negative cycle
// (Bellman-Ford over its own arcs), every other arc is left alone.
static qx_status_t check_epsilon_cycles(const decoding_graph *g, float scale) {
    if (!(scale > 0.0f) && !(scale < 0.0f)) return OK;  // every epsilon arc costs 0
    const int64_t sign = scale > 0.0f ? 1 : -1;
    const size_t n = (size_t)(g->state_count > 0 ? g->state_count : 1);
    int32_t *index = (int32_t *)mem_alloc(n * sizeof(int32_t));
    int32_t *low = (int32_t *)mem_alloc(n * sizeof(int32_t));
    int32_t *comp = (int32_t *)mem_alloc(n * sizeof(int32_t));
    int32_t *stack = (int32_t *)mem_alloc(n * sizeof(int32_t));
    int32_t *call_state = (int32_t *)mem_alloc(n * sizeof(int32_t));
    int32_t *call_arc = (int32_t *)mem_alloc(n * sizeof(int32_t));
    int64_t *dist = (int64_t *)mem_alloc(n * sizeof(int64_t));
    int32_t *pred_state = (int32_t *)mem_alloc(n * sizeof(int32_t));
    int32_t *pred_weight = (int32_t *)mem_alloc(n * sizeof(int32_t));
    qx_status_t st =
        (index && low && comp && stack && call_state && call_arc && dist && pred_state && pred_weight) ? OK : NOMEM;
    auto next_epsilon = [g](int32_t a) {
        while (a >= 0 && g->arc_label[a] != 0) a = g->arc_next[a];
        return a;
    };
    // Tarjan's components, iteratively: comp[s] numbers the component.
    int32_t counter = 0, components = 0, sp = 0;
    for (int32_t s = 0; st == OK && s < g->state_count; s++) index[s] = -1, comp[s] = -1;
    for (int32_t root = 0; st == OK && root < g->state_count; root++) {
        if (index[root] >= 0) continue;
        int32_t depth = 0;
        call_state[0] = root;
        call_arc[0] = next_epsilon(g->first_arc[root]);
        index[root] = low[root] = counter++;
        stack[sp++] = root;
        while (depth >= 0) {
            const int32_t v = call_state[depth];
            const int32_t a = call_arc[depth];
            if (a >= 0) {
                call_arc[depth] = next_epsilon(g->arc_next[a]);
                const int32_t w = g->arc_target[a];
                if (index[w] < 0) {
                    index[w] = low[w] = counter++;
                    stack[sp++] = w;
                    depth++;
                    call_state[depth] = w;
                    call_arc[depth] = next_epsilon(g->first_arc[w]);
                } else if (comp[w] < 0 && index[w] < low[v]) {
                    low[v] = index[w];
                }
                continue;
            }
            if (low[v] == index[v]) {
                int32_t w;
                do {
                    w = stack[--sp];
                    comp[w] = components;
                } while (w != v);
                components++;
            }
            depth--;
            if (depth >= 0 && low[v] < low[call_state[depth]]) low[call_state[depth]] = low[v];
        }
    }
    // States grouped by component (the finished Tarjan stack holds the
    // member list).
    if (st == OK) {
        int32_t *size = index;  // per component, then a cursor
        for (int32_t c = 0; c < components; c++) size[c] = 0;
        for (int32_t s = 0; s < g->state_count; s++) size[comp[s]]++;
        int32_t at = 0;
        for (int32_t c = 0; c < components; c++) {
            const int32_t k = size[c];
            size[c] = at;
            at += k;
        }
        for (int32_t s = 0; s < g->state_count; s++) stack[size[comp[s]]++] = s;
        // size[c] is now the end of component c; its start is the previous end.
        for (int32_t c = 0, begin = 0; st == OK && c < components; begin = size[c], c++) {
            const int32_t end = size[c];
            bool lowers = false;
            for (int32_t i = begin; i < end && !lowers; i++)
                for (int32_t a = next_epsilon(g->first_arc[stack[i]]); a >= 0 && !lowers;
                     a = next_epsilon(g->arc_next[a]))
                    lowers = comp[g->arc_target[a]] == c && sign * g->arc_weight[a] < 0;
            if (!lowers) continue;
            for (int32_t i = begin; i < end; i++) {
                dist[stack[i]] = 0;
                pred_state[stack[i]] = -1;
            }
            bool changed = true;
            int32_t lowered = -1;
            for (int32_t round = 0; changed && round <= end - begin; round++) {
                changed = false;
                for (int32_t i = begin; i < end; i++) {
                    const int32_t v = stack[i];
                    for (int32_t a = next_epsilon(g->first_arc[v]); a >= 0; a = next_epsilon(g->arc_next[a])) {
                        const int32_t w = g->arc_target[a];
                        if (comp[w] != c) continue;
                        const int64_t d = dist[v] + sign * g->arc_weight[a];
                        if (d < dist[w]) {
                            dist[w] = d;
                            pred_state[w] = v;
                            pred_weight[w] = g->arc_weight[a];
                            lowered = w;
                            changed = true;
                        }
                    }
                }
            }
            // Still lowering after as many rounds as states: a negative cycle.
            if (changed) st = refuse_cycle(lowered, end - begin, pred_state, pred_weight, scale);
        }
    }
    mem_free(index);
    mem_free(low);
    mem_free(comp);
    mem_free(stack);
    mem_free(call_state);
    mem_free(call_arc);
    mem_free(dist);
    mem_free(pred_state);
    mem_free(pred_weight);
    return st;
}

// Copies every state's token arcs and epsilon arcs into two contiguous
// tables (list order kept) so the search walks memory in order.
static qx_status_t build_arc_tables(beam_decoder *d) {
    const decoding_graph *g = d->graph;
    const size_t states = (size_t)g->state_count + 1;
    const size_t arcs = (size_t)(g->arc_count > 0 ? g->arc_count : 1);
    d->token_start = (int32_t *)mem_calloc(states, sizeof(int32_t));
    d->epsilon_start = (int32_t *)mem_calloc(states, sizeof(int32_t));
    d->token_arcs = (decoder_arc *)mem_alloc(arcs * sizeof(decoder_arc));
    d->epsilon_arcs = (decoder_epsilon_arc *)mem_alloc(arcs * sizeof(decoder_epsilon_arc));
    if (!d->token_start || !d->epsilon_start || !d->token_arcs || !d->epsilon_arcs) return NOMEM;
    int32_t nt = 0, ne = 0;
    for (int32_t s = 0; s < g->state_count; s++) {
        d->token_start[s] = nt;
        d->epsilon_start[s] = ne;
        for (int32_t a = g->first_arc[s]; a >= 0; a = g->arc_next[a]) {
            const float w = (float)g->arc_weight[a] * 0.125f;
            if (g->arc_label[a] == 0)
                d->epsilon_arcs[ne++] = decoder_epsilon_arc{a, g->arc_word[a], g->arc_target[a], w, 0, 0};
            else
                d->token_arcs[nt++] = decoder_arc{a, g->arc_label[a], g->arc_word[a], g->arc_target[a], w};
        }
    }
    d->token_start[g->state_count] = nt;
    d->epsilon_start[g->state_count] = ne;
    for (int32_t i = 0; i < ne; i++) {
        decoder_epsilon_arc &x = d->epsilon_arcs[i];
        x.target_first = d->epsilon_start[x.target];
        x.target_end = d->epsilon_start[x.target + 1];
    }
    return OK;
}

// Marks the states from which a path of word-end and back-off arcs takes an
// arc of negative (scaled) cost: a hypothesis there may lead to one cheaper
// than itself in the same frame. Leaves the list NULL when no arc lowers.
static qx_status_t mark_lowering_states(beam_decoder *d) {
    const int32_t states = d->graph->state_count;
    const int32_t arcs = d->epsilon_start[states];
    auto lowers = [d](const decoder_epsilon_arc &x) { return d->graph_weight_scale * x.weight < 0.0f; };
    bool any = false;
    for (int32_t i = 0; i < arcs && !any; i++) any = lowers(d->epsilon_arcs[i]);
    if (!any) return OK;
    // The arcs by target (sources listed per target), then a search backwards
    // from the sources of the lowering arcs.
    const size_t n = (size_t)states;
    d->lowering = (uint8_t *)mem_calloc(n, 1);
    int32_t *into = (int32_t *)mem_calloc(n + 1, sizeof(int32_t));
    int32_t *source = (int32_t *)mem_alloc((size_t)(arcs > 0 ? arcs : 1) * sizeof(int32_t));
    int32_t *queue = (int32_t *)mem_alloc(n * sizeof(int32_t));
    qx_status_t st = (d->lowering && into && source && queue) ? OK : NOMEM;
    if (st == OK) {
        for (int32_t i = 0; i < arcs; i++) into[d->epsilon_arcs[i].target + 1]++;
        for (int32_t s = 0; s < states; s++) into[s + 1] += into[s];
        for (int32_t s = 0; s < states; s++)
            for (int32_t i = d->epsilon_start[s]; i < d->epsilon_start[s + 1]; i++)
                source[into[d->epsilon_arcs[i].target]++] = s;
        // into[t] is now the end of t's sources; the start is into[t - 1].
        int32_t head = 0, tail = 0;
        for (int32_t s = 0; s < states; s++) {
            for (int32_t i = d->epsilon_start[s]; i < d->epsilon_start[s + 1] && !d->lowering[s]; i++) {
                if (lowers(d->epsilon_arcs[i])) {
                    d->lowering[s] = 1;
                    queue[tail++] = s;
                }
            }
        }
        while (head < tail) {
            const int32_t t = queue[head++];
            for (int32_t i = t > 0 ? into[t - 1] : 0; i < into[t]; i++) {
                const int32_t s = source[i];
                if (d->lowering[s]) continue;
                d->lowering[s] = 1;
                queue[tail++] = s;
            }
        }
    }
    mem_free(into);
    mem_free(source);
    mem_free(queue);
    return st;
}

qx_status_t beam_decoder_create(const decoding_graph *graph, const language_info *language,
                                const decoder_values *values, int enable_automatic_punctuation,
                                int32_t output_count, beam_decoder **out) {
    if (!out) return BAD;
    *out = nullptr;
    if (!graph || !values || output_count < 1) return BAD;
    // Every token the graph can consume must be a network output.
    if (graph_max_token(graph) >= output_count) return BAD;
    {
        const qx_status_t st = check_epsilon_cycles(graph, values->graph_weight_scale);
        if (st != OK) return st;
    }
    beam_decoder *d = (beam_decoder *)mem_calloc(1, sizeof(beam_decoder));
    if (!d) return NOMEM;
    d->graph = graph;
    d->language = language;
    d->beam = values->beam;
    d->output_beam = values->output_beam;
    d->table_size = DECODER_TABLE_SIZE;
    d->graph_weight_scale = values->graph_weight_scale;
    d->blank_penalty = values->blank_penalty;
    d->punctuation_penalty = values->punctuation_penalty;
    d->output_beam_on = values->output_beam != -1.0f;
    d->output_count = output_count;
    d->automatic_punctuation = enable_automatic_punctuation ? 1 : 0;
    d->at_start = 1;
    d->capitalise_next = 1;
    d->last_was_punctuation = 0;
    d->nothing_pending = 1;
    qx_status_t st = OK;
    d->stack_capacity = DECODER_TABLE_SIZE;
    d->stack = (closure_item *)mem_alloc((size_t)d->stack_capacity * sizeof(closure_item));
    d->heap = (float *)mem_alloc((DECODER_MAX_HYPS + 1) * sizeof(float));
    d->bound = (float *)mem_alloc((DECODER_MAX_HYPS + 1) * sizeof(float));
    d->offered_capacity = DECODER_TABLE_SIZE;
    d->offered = (offered_key *)mem_alloc((size_t)d->offered_capacity * sizeof(offered_key));
    if (!d->stack || !d->heap || !d->bound || !d->offered) st = NOMEM;
    if (st == OK) st = build_arc_tables(d);
    if (st == OK) st = mark_lowering_states(d);
    if (st == OK) st = fresh_search(d, &d->hypotheses, &d->table, &d->history);

    const language_extra *x = language ? language->extra : nullptr;
    const language_symbols *sym = language ? language->symbols : nullptr;
    const int32_t n = x ? x->punctuation_count : 0;
    if (st == OK) {
        d->punctuation_count = n;
        const size_t m = (size_t)(n > 0 ? n : 1);
        d->punctuation_strings = (char **)mem_alloc(m * sizeof(char *));
        d->punctuation_symbols = (int32_t *)mem_alloc(m * sizeof(int32_t));
        d->punctuation_ids = (int32_t *)mem_alloc(m * sizeof(int32_t));
        d->punctuation_insert_id = (int32_t *)mem_alloc(m * sizeof(int32_t));
        if (!d->punctuation_strings || !d->punctuation_symbols || !d->punctuation_ids || !d->punctuation_insert_id)
            st = NOMEM;
    }
    for (int32_t k = 0; st == OK && k < n; k++) {
        const char *mark = x->punctuation[k];
        d->punctuation_strings[k] = x->punctuation[k];
        if (!sym || sym->count < 1) {
            st = model_invalid("the language record lists %d punctuation marks and no symbols; a mark is the "
                               "network output of its symbol",
                               n);
            break;
        }
        if (!mark) {
            st = model_invalid("punctuation mark %d of %d in the language record has no text", k + 1, n);
            break;
        }
        int32_t found = -1;
        for (int32_t i = 0; i < sym->count; i++) {
            if (sym->strings[i] && strcmp(sym->strings[i], mark) == 0) {
                found = i + 1;
                break;
            }
        }
        if (found < 0) {
            st = model_invalid("punctuation mark %d of %d (\"%.40s\") is not among the %d symbols of the language "
                               "record",
                               k + 1, n, mark, sym->count);
            break;
        }
        if (found >= output_count) {
            st = model_invalid("punctuation mark \"%.40s\" is symbol %d of the language record, the network has %d "
                               "outputs (symbols 1 to %d)",
                               mark, found, output_count, output_count - 1);
            break;
        }
        d->punctuation_symbols[k] = found;
        d->punctuation_ids[k] = ~found;
    }
    for (int32_t k = 0; st == OK && k < n; k++) {
        int32_t first = 0;
        while (d->punctuation_symbols[first] != d->punctuation_symbols[k]) first++;
        d->punctuation_insert_id[k] = d->punctuation_ids[first];
    }
    if (st == OK) {
        const int32_t m = x ? x->sentence_end_count : 0;
        d->sentence_end_count = m;
        d->sentence_end_strings = (char **)mem_alloc((size_t)(m > 0 ? m : 1) * sizeof(char *));
        if (!d->sentence_end_strings) st = NOMEM;
        else if (m > 0) memcpy(d->sentence_end_strings, x->sentence_end, (size_t)m * sizeof(char *));
    }
    if (st != OK) {
        beam_decoder_free(d);
        return st;
    }
    *out = d;
    return OK;
}

qx_status_t decoder_search_make(const beam_decoder *d, decoder_search *out) {
    *out = decoder_search{nullptr, nullptr, nullptr};
    if (!d) return BAD;
    return fresh_search(d, &out->hypotheses, &out->table, &out->history);
}

void decoder_search_free(decoder_search *s) { release_parts(&s->hypotheses, &s->table, &s->history); }

qx_status_t beam_decoder_reset(beam_decoder *d) {
    if (!d) return BAD;
    // Build the new search first so a failure leaves the decoder as it was.
    decoder_search fresh;
    const qx_status_t st = decoder_search_make(d, &fresh);
    if (st != OK) return st;
    beam_decoder_reset_with(d, &fresh);
    return OK;
}

void beam_decoder_reset_with(beam_decoder *d, decoder_search *fresh) {
    release_search(d);
    d->hypotheses = fresh->hypotheses;
    d->table = fresh->table;
    d->history = fresh->history;
    *fresh = decoder_search{nullptr, nullptr, nullptr};
    d->stack_count = 0;
    d->heap_count = 0;
    d->words_prepared = 0;
    d->at_start = 1;
    d->capitalise_next = 1;
    d->nothing_pending = 1;
}

void beam_decoder_free(beam_decoder *d) {
    if (!d) return;
    hyp_table_free(d->spare);
    for (int32_t i = 0; i < d->stack_count; i++) hyp_release(d->stack[i].hyp);
    d->stack_count = 0;
    release_search(d);
    mem_free(d->stack);
    mem_free(d->heap);
    mem_free(d->bound);
    mem_free(d->offered);
    mem_free(d->frame_keys);
    mem_free(d->lowering);
    mem_free(d->punctuation_strings);
    mem_free(d->punctuation_symbols);
    mem_free(d->punctuation_ids);
    mem_free(d->punctuation_insert_id);
    mem_free(d->sentence_end_strings);
    mem_free(d->token_arcs);
    mem_free(d->token_start);
    mem_free(d->epsilon_arcs);
    mem_free(d->epsilon_start);
    mem_free(d);
}

int32_t decoder_punctuation_index(const beam_decoder *d, int32_t id) {
    for (int32_t k = 0; k < d->punctuation_count; k++)
        if (d->punctuation_ids[k] == id) return k;
    return -1;
}

hypothesis *decoder_best_final(const beam_decoder *d) {
    hypothesis *best = nullptr;
    float best_cost = FLT_MAX;
    for (hyp_iterator it = hyp_table_begin(d->table); it.entry; hyp_iterator_next(d->table, &it)) {
        hypothesis *h = it.entry->hyp;
        if (d->graph->final[h->state] && h->cost <= best_cost) {
            best = h;
            best_cost = h->cost;
        }
    }
    return best;
}

int32_t decoder_count_words(const beam_decoder *d, const hypothesis *h) {
    if (!h) return 0;
    const word_history_node *stop = d->history->emitted;
    if (h->history == stop) return 0;
    const decoding_graph *g = d->graph;
    int32_t count = 0;
    // The first visited hypothesis has no later one: it counts like one
    // following a state change.
    bool later_was_mark = false;
    int32_t later_state = -1;
    bool last_was_mark = false;
    for (const hypothesis *x = h; x && x->history != stop; x = x->prev) {
        if (decoder_is_punctuation_id(x->label)) {
            if (d->automatic_punctuation && !later_was_mark) count++;
            later_was_mark = true;
        } else {
            if (x->label >= 0) {
                const int32_t w = g->arc_word[x->label];
                if (w >= 0 && (x->state != later_state || later_was_mark) &&
                    !(!d->automatic_punctuation && graph_is_punctuation_word(g, w)))
                    count++;
            }
            later_was_mark = false;
        }
        later_state = x->state;
        last_was_mark = later_was_mark;
    }
    if (last_was_mark && d->last_was_punctuation) count--;
    return count;
}

// ---- long gaps and cut paths ----

namespace {

// History key of a hypothesis's label: the punctuation id of a mark, 0 for a
// root, the completed word + 1 for an arc (0 when the arc ends no word).
int32_t label_key(const decoding_graph *g, const hypothesis *t) {
    if (decoder_is_punctuation_id(t->label)) return t->label;
    if (t->label == DECODER_ROOT_LABEL) return 0;
    return g->arc_word[t->label] + 1;
}

// The gap rule's state while walking a path backwards: the frame of the last
// token hypothesis seen since a word boundary (0: none).
bool gap_at_stub(const hypothesis *stub, int32_t tracker) {
    const int32_t u = stub->state;
    return stub->label != 0 || (u >= 0 && tracker > 0 && (int64_t)tracker - u > 128);
}

// What the gap rule needs of the path from `from` back to the root (or the
// stub ending it): whether it holds a long gap itself and the frame compared
// with the walk's tracker on arriving there (-1: a boundary comes first).
void gap_summary(const decoding_graph *g, const hypothesis *from, bool *found, int32_t *head) {
    bool known = false;
    int32_t tracker = 0;
    *found = false;
    *head = -1;
    for (const hypothesis *t = from; t; t = t->prev) {
        if (is_stub(t)) {
            if (!known) {
                *found = t->label != 0;
                *head = t->state;
            } else if (gap_at_stub(t, tracker)) {
                *found = true;
            }
            return;
        }
        if (t->prev && t->frame == t->prev->frame) continue;
        if (label_key(g, t) > 0) {
            known = true;
            tracker = 0;
        } else if (!t->blank) {
            const int32_t u = t->frame;
            if (!known) *head = u;
            else if (tracker > 0 && (int64_t)tracker - u > 128) *found = true;
            known = true;
            tracker = u;
        }
    }
}

// Replaces the path before k by a stub; nothing changes when no hypothesis
// can be taken for it.
void cut_before(beam_decoder *d, hypothesis *k) {
    hypothesis *old = k->prev;
    hypothesis *stub = (hypothesis *)slab_pool_take(d->hypotheses);
    if (!stub) return;
    bool found;
    int32_t head;
    gap_summary(d->graph, old, &found, &head);
    memset(stub, 0, sizeof *stub);
    stub->label = found ? 1 : 0;
    stub->state = head;
    stub->references = 1;
    stub->owner = d->hypotheses;
    stub->frame = old->frame;
    stub->blank = 1;
    k->prev = stub;
    hyp_release(old);
}

}  // namespace

int decoder_has_long_gap(const beam_decoder *d, const hypothesis *best) {
    const decoding_graph *g = d->graph;
    int32_t tracker = 0;
    for (const hypothesis *t = best; t; t = t->prev) {
        if (is_stub(t)) return gap_at_stub(t, tracker) ? 1 : 0;
        if (t->prev && t->frame == t->prev->frame) continue;
        if (label_key(g, t) > 0) {
            tracker = 0;
        } else if (!t->blank) {
            const int32_t u = t->frame;
            if (tracker > 0 && (int64_t)tracker - u > 128) return 1;
            tracker = u;
        }
    }
    return 0;
}

void decoder_release_decided(beam_decoder *d) {
    if (d->keep_whole_paths) return;
    word_history_node *e = d->history->emitted;
    if (e == d->history->root) return;
    // Every live path runs through a stretch of hypotheses pointing at e;
    // the walks of the search and of finalisation stop at the hypothesis
    // just before it (k), and only the gap rule looks further back.
    for (hyp_iterator it = hyp_table_begin(d->table); it.entry; hyp_iterator_next(d->table, &it)) {
        hypothesis *x = it.entry->hyp;
        while (x && x->history != e) x = x->prev;
        if (!x) continue;
        while (x->prev && x->prev->history == e) x = x->prev;
        hypothesis *k = x->prev;
        if (!k || !k->prev || is_stub(k->prev)) continue;
        cut_before(d, k);
    }
    // The stretch's predecessors point at e's parent; the nodes above it
    // hold words that were reported and that no hypothesis points at.
    word_history_node *top = e->parent;
    word_history_node *above = top ? top->parent : nullptr;
    if (!above) return;
    history_unlink(above, top);
    top->parent = nullptr;
    d->history->root = top;
    word_history_release(above);
}

void decoder_prepare_words(beam_decoder *d) {
    if (d->words_prepared) return;
    d->words_prepared = 1;
    // The delivered node is held until the words are committed or aborted.
    history_pin(d->history->delivered);
    d->delivered_at_start = d->at_start;
    d->delivered_capitalise_next = d->capitalise_next;
    d->delivered_last_was_punctuation = d->last_was_punctuation;
}

void decoder_commit_words(beam_decoder *d) {
    if (!d->words_prepared) return;
    d->words_prepared = 0;
    word_history *h = d->history;
    word_history_node *was = h->delivered;
    h->delivered = h->emitted;
    history_unpin(was);
    decoder_release_decided(d);
}

void decoder_abort_words(beam_decoder *d) {
    if (!d->words_prepared) return;
    d->words_prepared = 0;
    word_history *h = d->history;
    // The delivered node's hold becomes the emitted mark's.
    word_history_node *reported = h->emitted;
    h->emitted = h->delivered;
    history_unpin(reported);
    d->at_start = d->delivered_at_start;
    d->capitalise_next = d->delivered_capitalise_next;
    d->last_was_punctuation = d->delivered_last_was_punctuation;
    const hypothesis *b = decoder_best_final(d);
    d->nothing_pending = (!b || decoder_count_words(d, b) < 1) ? 1 : 0;
}

void string_array_free_n(int32_t n, char **strings) {
    if (!strings) return;
    for (int32_t i = 0; i < n; i++) mem_free(strings[i]);
    mem_free(strings);
}

void string_array_free(int32_t n, char **strings) { string_array_free_n(n, strings); }

}  // extern "C"
