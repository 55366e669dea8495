// The decoding graph: vocabulary, lexicon and back-off n-gram model of the
// VLGRAPH section compiled into one static weighted graph.
//
// States 0 .. N-1 are n-gram contexts (state i = n-gram node i, state 0 the
// empty context, all final); states from N on are positions inside words.
// Arcs: token arcs (label >= 1, word -1) go deeper into a word; word-end arcs
// (label 0, word >= 0) lead to the context of the n-gram ending with the
// word; back-off arcs (label 0, word -1) lead to the longest proper suffix
// context. Weights are int8 costs in eighths, pushed towards the word starts.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "base/include/qx_vellith.h"
#include "engine/model/language_info.h"
#include "engine/model/model_section.h"

typedef struct graph_word_list {
    char *buffer;  // every word, NUL-terminated, in word-id order
    int32_t count;
    char **words;  // count pointers into buffer
    int32_t punctuation_count;
    int32_t *punctuation_ids;  // per punctuation-list string: word id or -1
    int32_t sentence_end_count;
    int32_t *sentence_end_ids;  // per sentence-end string: word id or -1
} graph_word_list;

typedef struct decoding_graph {
    int32_t state_count;
    uint8_t *final;      // 1: context state (word boundary)
    int32_t *first_arc;  // -1: no arcs
    int32_t arc_count;
    int32_t *arc_label;  // token id; 0 for epsilon arcs
    int32_t *arc_word;   // word completed by a word-end arc, else -1
    int8_t *arc_weight;  // cost in eighths
    int32_t *arc_target;
    int32_t *arc_next;   // next arc of the same source, -1 ends the list
    graph_word_list *words;
    const language_info *language;  // not owned
} decoding_graph;

// Builds the graph from a VLGRAPH payload of `length` bytes. On failure pushes
// 310 STEP_READ_GRAPH and returns 1 (memory) or 3 (malformed payload); *out stays
// NULL. `language` (may be NULL) supplies the punctuation and sentence-end
// lists and is kept by pointer.
qx_status_t graph_parse_payload(const uint8_t *payload, int64_t length, const language_info *language,
                                decoding_graph **out);

// Reads header->size - 16 bytes of a VLGRAPH section from `file` and builds
// the graph over `language` into *out. Status 1 memory, 2 short read, 3
// malformed; 310 STEP_READ_GRAPH is pushed.
qx_status_t graph_read_file(const section_header *header, FILE *file, const language_info *language,
                            decoding_graph **out);

void graph_free(decoding_graph *graph);

// Whether a word id is one of the graph's punctuation / sentence-end words.
int graph_is_punctuation_word(const decoding_graph *graph, int32_t word);
int graph_is_sentence_end_word(const decoding_graph *graph, int32_t word);

// Largest token label of any arc (0 when there are none).
int32_t graph_max_token(const decoding_graph *graph);

// Id and version of the section; the model loader supplies parse_file (the
// graph needs the language record it has already read).
extern const section_descriptor VLGRAPH_SECTION;
