// The decoder's state and the calls between its units, for the decoder's
// own files, its tests and benchmarks: the engine goes through decoder.h
// and step.h. Here are the search's tables and arcs, the pruning records
// (pruning.h), the writing flags and the test switches.
#pragma once

#include <stdint.h>

#include "engine/decoder/decoder.h"
#include "engine/decoder/hyp_table.h"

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
// offered a hypothesis, in the order the keys were first offered: per key its
// place in that order (a slot found by the key), and per place the key, its
// lowest cost so far and the hypothesis made for that cost, or NULL when
// that candidate was only recorded (a shadow, below).
typedef struct frame_key {
    uint32_t key;  // state * 2 + blank
    uint32_t place;
    uint32_t serial;  // the frame it belongs to (beam_decoder's frame_serial); 0: an empty slot
} frame_key;

typedef struct offered_key {
    uint32_t key;  // state * 2 + blank
    float cost;
    hypothesis *holder;
} offered_key;

// An entry of the word-end and back-off pass: a hypothesis, or a shadow
// (hyp NULL), with its key (in a frame that keeps records, the key's place
// in the frame's order), its cost and the span of its state's arcs in
// epsilon_arcs.
typedef struct closure_item {
    hypothesis *hyp;
    uint32_t id;
    float cost;
    int32_t first_arc;
    int32_t end_arc;
} closure_item;

// How the next word is written: at the text's start (no space before it),
// capitalised, and after a mark.
typedef struct writing_flags {
    uint8_t at_start;
    uint8_t capitalise_next;
    uint8_t last_was_punctuation;
} writing_flags;

struct beam_decoder {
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
    hypothesis_table *spare;  // an emptied table in which the next frame is prepared
    closure_item *stack;
    int32_t stack_count;
    int32_t stack_capacity;
    float *heap;  // 1-based max-heap of DECODER_MAX_HYPS costs
    int32_t heap_count;
    // The records of the keys of a frame that may come to hold many more
    // keys than count pruning keeps, behind the shadow bound (pruning.h
    // states the rule; from when pruning_frame_keeps_keys says so, until
    // then the frame's table holds its keys). `bound` holds the smallest
    // first costs of the frame's keys; a shadow is a candidate's key and
    // cost, which the frame's later comparisons, the order of its keys and
    // the pass over word ends see as they would see the hypothesis.
    uint8_t keeping_keys;   // the frame being built keeps these records
    // Open-addressing slots of the keys by key (frame_key_slots of them, a
    // power of two; at most half of them the frame's), sized by the most keys
    // a frame has kept; made when a frame first keeps records. A slot of an
    // earlier frame counts as empty.
    frame_key *frame_keys;
    int32_t frame_key_slots;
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
    writing_flags writing;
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
    writing_flags delivered_writing;
};

// Best hypothesis at a word boundary (a later one wins ties), or NULL.
hypothesis *decoder_best_final(const beam_decoder *decoder);
// Words and marks on h's path not yet reported.
int32_t decoder_count_words(const beam_decoder *decoder, const hypothesis *h);
// The values of the n words and marks on best's path not yet reported
// (n from decoder_count_words) into out[0 .. n - 1], in path order; out
// must be zero-filled, and a slot the walk does not reach keeps key 0.
void decoder_word_values(const beam_decoder *decoder, const hypothesis *best, int32_t n, decoder_word *out);
// Finalisation's gap rule: whether a word on best's path has consecutive
// token frames more than DECODER_LONG_GAP_FRAMES apart (walking back to the
// root, or the stub that ends the path; path_gap_summary).
bool decoder_has_long_gap(const beam_decoder *decoder, const hypothesis *best);
// Called once the emitted mark has moved and its words went out: cuts every
// path before its stretch of hypotheses pointing at the emitted node and
// releases the word history above that node's parent, which no walk reaches
// any more. Results do not change; memory and walks stay bounded however long
// an utterance runs. An allocation failure leaves the paths whole.
void decoder_release_decided(beam_decoder *decoder);
// Count pruning alone (pruning.h): keeps the hypotheses whose cost is at
// most the DECODER_MAX_HYPS-th smallest (ties at that limit all stay).
void decoder_prune_count(beam_decoder *decoder);

// Label helpers: a punctuation id is the bitwise NOT of a 1-based symbol index.
static inline int decoder_is_punctuation_id(int32_t label) { return label < DECODER_ROOT_LABEL; }
// Index of a mark in the decoder's punctuation list, or -1.
int32_t decoder_punctuation_index(const beam_decoder *decoder, int32_t id);

