// Beam-search decoder over the decoding graph: hypotheses from slab pools,
// one hash table of the live hypotheses keyed by (state, blank), and a
// reference-counted word-history tree that shares word sequences between
// hypotheses and holds each word's times and costs.
//
// Costs are base-10 log units, smaller is better. Network output 0 is the
// blank; output i >= 1 is symbol i of the language record's symbol list.
#pragma once

#include <stdint.h>

#include "engine/decoder/graph.h"
#include "base/include/qx_vellith.h"
#include "engine/model/language_info.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DECODER_TABLE_SIZE = 256,
    DECODER_HYPS_PER_CHUNK = 32 * DECODER_TABLE_SIZE,
    DECODER_MAX_HYPS = 256,  // count pruning keeps the 256 best
    DECODER_ROOT_LABEL = -1,
};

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
void slab_pool_free(slab_pool *pool);

typedef struct word_history_node {
    struct word_history_node *parent;  // NULL for the root
    int32_t key;         // word id + 1, a punctuation id (negative), or 0 for the root
    int32_t references;  // one per hypothesis pointing here
    int32_t last_seen;   // highest frame counter at which a hypothesis pointed here
    float graph_cost;
    float acoustic_cost;
    int32_t token_count;
    int32_t first_frame;
    int32_t last_frame;
    int32_t child_count;
    int32_t child_capacity;  // grows by doubling
    int32_t index;           // position among the parent's children
    struct word_history_node **children;  // in no particular order
} word_history_node;

typedef struct word_history {
    word_history_node *root;
    word_history_node *emitted;    // deepest node already reported
    word_history_node *delivered;  // the emitted node when the reported words last went out
} word_history;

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

// The five decoder values of the model file (Q10 / 1024).
typedef struct decoder_values {
    float graph_weight_scale;
    float blank_penalty;
    float punctuation_penalty;
    float beam;
    float output_beam;  // exactly -1.0 switches the output beam off
} decoder_values;

decoder_values decoder_values_from_q10(const int16_t q10[5]);

// One outgoing arc as the search reads it; each state's token arcs and its
// epsilon arcs lie contiguously, in the graph's list order.
typedef struct decoder_arc {
    int32_t arc;  // index in the graph's arc arrays (the hypothesis label)
    int32_t label;
    int32_t word;
    int32_t target;
    float weight;  // arc weight / 8
} decoder_arc;

// A word-end or back-off arc (label 0) as the search reads it, with the span
// of its target's own such arcs.
typedef struct decoder_epsilon_arc {
    int32_t arc;
    int32_t word;
    int32_t target;
    float weight;
    int32_t target_first;
    int32_t target_end;
} decoder_epsilon_arc;

// A frame that keeps records (beam_decoder) records every (state, blank) key
// offered a hypothesis, in the order the keys were first offered: a key's
// lowest cost so far and its place in that order (valid when the place's
// record names the key), and per place the hypothesis made for the key's
// lowest cost, or NULL when that candidate was only recorded (a shadow,
// below).
typedef struct frame_key {
    float cost;
    uint32_t place;
    uint32_t serial;  // the frame it belongs to (beam_decoder's frame_serial)
} frame_key;

typedef struct offered_key {
    uint32_t key;  // state * 2 + blank
    hypothesis *holder;
} offered_key;

// An entry of the word-end and back-off pass: a hypothesis, or a shadow
// (hyp NULL), with its key, its cost and the span of its state's arcs in
// epsilon_arcs.
typedef struct closure_item {
    hypothesis *hyp;
    uint32_t key;
    float cost;
    int32_t first_arc;
    int32_t end_arc;
} closure_item;

typedef struct beam_decoder {
    const decoding_graph *graph;
    const language_info *language;
    float beam;
    float output_beam;
    int32_t table_size;
    float graph_weight_scale;
    float blank_penalty;
    float punctuation_penalty;
    int32_t punctuation_count;
    char **punctuation_strings;     // not owned
    int32_t *punctuation_symbols;   // output index of each mark
    int32_t *punctuation_ids;       // ~symbol index: hypothesis label and history key
    int32_t *punctuation_insert_id; // id of the first mark with the same symbol
    int32_t sentence_end_count;
    char **sentence_end_strings;    // own pointer array; strings not owned
    uint8_t output_beam_on;
    slab_pool *hypotheses;
    hypothesis_table *table;
    hypothesis_table *spare;  // an emptied table, the next frame's
    closure_item *stack;
    int32_t stack_count;
    int32_t stack_capacity;
    float *heap;  // 1-based max-heap of DECODER_MAX_HYPS costs
    int32_t heap_count;
    // The records of the keys of a frame that may come to hold many more
    // keys than count pruning keeps (from when step.cpp's frame_keeps_keys
    // says so; until then the frame's table holds its keys). Count pruning
    // keeps at most the costs up to the DECODER_MAX_HYPS-th smallest of the
    // frame's keys, which is at most the largest of any costs that any
    // DECODER_MAX_HYPS keys have had (a key's cost only falls): `bound` holds
    // the smallest such costs, each key's cost when its record began. A
    // candidate above that limit whose word ends and back-offs cannot lower
    // its cost is pruned with all it leads to, so it is not made but recorded
    // as a shadow: its key and cost, which the frame's later comparisons, the
    // order of its keys and the pass over word ends see as they would see the
    // hypothesis.
    uint8_t keeping_keys;   // the frame being built keeps these records
    frame_key *frame_keys;  // 2 x state count, indexed by key; made when a frame first keeps records
    uint32_t frame_serial;  // counts the frames built (0 is no frame's)
    offered_key *offered;
    int32_t offered_count;
    int32_t offered_capacity;
    float *bound;  // 1-based max-heap of DECODER_MAX_HYPS costs
    int32_t bound_count;
    uint8_t *lowering;  // per state: a word-end or back-off path from it lowers a cost (NULL: none does)
    uint8_t make_every_hypothesis;  // test seam: no frame keeps records; every candidate is made
    word_history *history;
    int32_t frame_counter;  // frames decoded since creation; never reset
    uint8_t automatic_punctuation;
    uint8_t at_start;
    uint8_t capitalise_next;
    uint8_t last_was_punctuation;
    uint8_t nothing_pending;
    int32_t output_count;  // network outputs per frame (score row length)
    decoder_arc *token_arcs;    // token arcs of state s: token_start[s] .. token_start[s + 1] - 1
    int32_t *token_start;       // state count + 1
    decoder_epsilon_arc *epsilon_arcs;  // word-end and back-off arcs, likewise
    int32_t *epsilon_start;
    uint8_t keep_whole_paths;   // test seam: no path cutting or run linking
    // Reports since the words last went out are prepared, not committed:
    // the writing flags as they were then, restored when they are aborted.
    uint8_t words_prepared;
    uint8_t delivered_at_start;
    uint8_t delivered_capitalise_next;
    uint8_t delivered_last_was_punctuation;
} beam_decoder;

// Creates the decoder. `output_count` is the network's outputs per frame:
// every token label of the graph and every punctuation symbol must be below
// it. Status 1 (memory) or 3 (a punctuation mark missing from the symbol list
// or beyond the outputs, no symbol list while marks exist, a token out of
// range, or an epsilon cycle that could lower its own cost); each refusal but
// the token's (which the model loader makes first) pushes 211 naming what
// disagrees. *out is NULL on failure.
qx_status_t beam_decoder_create(const decoding_graph *graph, const language_info *language,
                                const decoder_values *values, int enable_automatic_punctuation,
                                int32_t output_count, beam_decoder **out);
// Returns the decoder to one root hypothesis; the frame counter keeps counting.
// A failure (out of memory) leaves the decoder as it was.
qx_status_t beam_decoder_reset(beam_decoder *decoder);

// The search a reset starts, made ahead so that the reset itself cannot
// fail: decoder_search_make builds it (its root at the decoder's present
// frame), beam_decoder_reset_with puts it in place of the decoder's search
// (taking it over), decoder_search_free frees one left unused.
typedef struct decoder_search {
    slab_pool *hypotheses;
    hypothesis_table *table;
    word_history *history;
} decoder_search;

qx_status_t decoder_search_make(const beam_decoder *decoder, decoder_search *out);
void beam_decoder_reset_with(beam_decoder *decoder, decoder_search *fresh);
void decoder_search_free(decoder_search *search);
void beam_decoder_free(beam_decoder *decoder);

// Best hypothesis at a word boundary (a later one wins ties), or NULL.
hypothesis *decoder_best_final(const beam_decoder *decoder);
// Words and marks on h's path not yet reported.
int32_t decoder_count_words(const beam_decoder *decoder, const hypothesis *h);
// Finalisation's gap rule: whether a word on best's path has consecutive
// token frames more than 128 frames apart (walking back to the root).
int decoder_has_long_gap(const beam_decoder *decoder, const hypothesis *best);
// Called once the emitted mark has moved and its words went out: cuts every
// path before its stretch of hypotheses pointing at the emitted node and
// releases the word history above that node's parent, which no walk reaches
// any more. Results do not change; memory and walks stay bounded however long
// an utterance runs. An allocation failure leaves the paths whole.
void decoder_release_decided(beam_decoder *decoder);

// Words reported by decoder_advance (and pieces made by decoder_make_piece)
// are prepared until the caller has delivered them:
// decoder_prepare_words starts the prepared stretch unless one is open
// (saves the writing flags and holds the delivered node);
// decoder_commit_words makes the words the current state (and releases what
// lies behind them); decoder_abort_words returns the emitted mark and the
// writing flags to exactly where they were when words last went out, so the
// next report carries the aborted words again with their times.
void decoder_prepare_words(beam_decoder *decoder);
void decoder_commit_words(beam_decoder *decoder);
void decoder_abort_words(beam_decoder *decoder);

// Label helpers: a punctuation id is the bitwise NOT of a 1-based symbol index.
static inline int decoder_is_punctuation_id(int32_t label) { return label < DECODER_ROOT_LABEL; }
// Index of a mark in the decoder's punctuation list, or -1.
int32_t decoder_punctuation_index(const beam_decoder *decoder, int32_t id);

// Table and history operations (exposed for the engine's finalisation walk
// and for tests).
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
hyp_iterator hyp_table_begin(const hypothesis_table *table);
void hyp_iterator_next(const hypothesis_table *table, hyp_iterator *it);
// Releases the entry's hypothesis and unlinks it; the iterator moves on.
// Returns 4 (STOP_ITERATION) when no entry follows.
qx_status_t hyp_table_remove_next(hypothesis_table *table, hyp_iterator *it);
// Removes every hypothesis whose cost is above `limit`, in iteration order.
void hyp_table_remove_above(hypothesis_table *table, float limit);
void hyp_table_free(hypothesis_table *table);
void hyp_release(hypothesis *hyp);

qx_status_t hyp_extend(beam_decoder *decoder, hypothesis_table *table, int32_t state, uint8_t blank, int32_t label,
                       hypothesis *prev, float cost, float acoustic, float graph);
// hyp_extend for a cost the caller found below the key's: makes the
// successor and inserts it with `order`; *made receives it.
qx_status_t hyp_extend_at(beam_decoder *decoder, hypothesis_table *table, int32_t state, uint8_t blank,
                          int32_t label, hypothesis *prev, float cost, float acoustic, float graph, uint32_t order,
                          hypothesis **made);

// Appends a child (reference count 1) to parent's children.
qx_status_t word_history_add(word_history_node *parent, int32_t key, int32_t last_seen, int32_t token_count,
                             int32_t first_frame, int32_t last_frame, float graph_cost, float acoustic_cost,
                             word_history_node **out);
// The child of parent with `key` whose first frame is `first_frame`, or NULL.
word_history_node *word_history_find(const word_history_node *parent, int32_t key, int32_t first_frame);
// Frees the node when nothing refers to it and it has no children, then
// tests its parent the same way.
void word_history_release(word_history_node *node);

void string_array_free_n(int32_t n, char **strings);
void string_array_free(int32_t n, char **strings);

#ifdef __cplusplus
}
#endif
