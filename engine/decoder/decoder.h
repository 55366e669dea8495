// Beam-search decoder over the decoding graph, as the engine uses it:
// creation, reset, finalisation's words, the prepared words and the writing
// flags. Inside (decoder_state.h, for the decoder's units and tests):
// hypotheses from slab pools, one hash table of the live hypotheses keyed by
// (state, blank), and a reference-counted word-history tree that shares word
// sequences between hypotheses and holds each word's times and costs.
//
// Costs are base-10 log units, smaller is better. Network output 0 is the
// blank; output i >= 1 is symbol i of the language record's symbol list.
#pragma once

#include <stdint.h>

#include "engine/decoder/graph.h"
#include "base/include/qx_vellith.h"
#include "engine/model/language_info.h"

enum {
    DECODER_TABLE_SIZE = 256,
    DECODER_HYPS_PER_CHUNK = 32 * DECODER_TABLE_SIZE,
    // Count pruning keeps the DECODER_MAX_HYPS best hypotheses of a frame
    // (ties at the limit all stay). Everything that follows the limit (the
    // pruning heap, the shadow bound, when a frame starts keeping records,
    // the tests) is written in terms of this constant.
    DECODER_MAX_HYPS = 256,
    DECODER_ROOT_LABEL = -1,
    // Finalisation's gap rule: a word whose consecutive token frames lie
    // more than this many frames apart voids the utterance's last words.
    DECODER_LONG_GAP_FRAMES = 128,
};

typedef struct beam_decoder beam_decoder;

// The five decoder values of the model file (Q10 / 1024).
typedef struct decoder_values {
    float graph_weight_scale;
    float blank_penalty;
    float punctuation_penalty;
    float beam;
    float output_beam;  // exactly -1.0 switches the output beam off
} decoder_values;

decoder_values decoder_values_from_q10(const int16_t q10[5]);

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
// A failure (out of memory, record 200 pushed) leaves the decoder as it was.
qx_status_t beam_decoder_reset(beam_decoder *decoder);

// The search a reset starts, made ahead so that the reset itself cannot
// fail: decoder_search_make builds it (its root at the decoder's present
// frame; out of memory pushes record 200), beam_decoder_reset_with puts it in
// place of the decoder's search (taking it over), decoder_search_free frees
// one left unused.
typedef struct decoder_search {
    struct slab_pool *hypotheses;
    struct hypothesis_table *table;
    struct word_history *history;
} decoder_search;

qx_status_t decoder_search_make(const beam_decoder *decoder, decoder_search *out);
void beam_decoder_reset_with(beam_decoder *decoder, decoder_search *fresh);
void decoder_search_free(decoder_search *search);
void beam_decoder_free(beam_decoder *decoder);

// A word or mark with its values: its key (word id + 1 or a punctuation id),
// token count, first and last token frames, and acoustic and graph costs.
typedef struct decoder_word {
    int32_t key;
    int32_t tokens;
    int32_t first_frame;
    int32_t last_frame;
    float acoustic;
    float graph;
} decoder_word;

// Finalisation's words: the values of the words and marks not yet reported
// on the path of the best hypothesis at a word boundary, in path order, into
// *out (count in *count; freed with mem_free), a slot the walk does not
// reach with key 0. None (*out NULL, *count 0) when no hypothesis is at a
// word boundary, none of its words is unreported, or a word on its path has
// token frames more than DECODER_LONG_GAP_FRAMES apart. Status 1 when out of
// memory (record 200 pushed).
qx_status_t decoder_final_words(const beam_decoder *decoder, decoder_word **out, int32_t *count);

// Whether the best hypothesis at a word boundary holds words not yet
// reported, as the last frame, report or abort left it (endpointing waits
// for them).
bool decoder_words_pending(const beam_decoder *decoder);
// How the decoder writes its next word: without a space before it (the
// text's start) and capitalised. The prepared words save and restore these
// with the rest of the writing flags.
void decoder_set_writing(beam_decoder *decoder, bool at_start, bool capitalise_next);
// Frames decoded since creation (never reset), and the length of a score
// row (the network's outputs per frame).
int32_t decoder_frame_count(const beam_decoder *decoder);
int32_t decoder_output_count(const beam_decoder *decoder);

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

void string_array_free_n(int32_t n, char **strings);
