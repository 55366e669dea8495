// Readers of the bit-packed trees of the decoding-graph section: fixed-width
// little-endian bit fields, pre-order structure bits, and the three tree
// encodings (character trie, token trie, n-gram tree).
//
// Every decoder walks with an explicit stack (the file controls the depth),
// never decodes more nodes, end nodes or fields than its header declares, and
// reports a malformed stream with status 3 (QX_STATUS_INVALID_ARGUMENT). The
// caller sizes every array from the header counts and owns all memory.
//
// Nodes are numbered in pre-order, so walking the arrays by index visits the
// tree depth-first; each decoder records every node's depth for that purpose.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"

// Field i of width w (0..31 bits) of a little-endian uint32 array. The words
// need not be 4-byte aligned. Width 0 reads 0.
uint32_t bits_read_field(const void *words, uint64_t i, int32_t w);

// Words (uint32) occupied by k fields of width w.
static inline uint64_t bits_word_count(uint64_t k, int32_t w) { return (k * (uint64_t)w + 31u) / 32u; }

// Cost weight of a stored score byte: -(signed byte); 0x80 gives 127.
static inline int8_t bits_byte_weight(uint8_t b) {
    int v = -(int)(int8_t)b;
    return (int8_t)(v > 127 ? 127 : v);
}

// Character trie (vocabulary): node count n, structure bits (2n bits), n label
// bytes. Fills label[] and depth[] (root depth 0) in pre-order. Requires the
// stream to describe exactly n nodes and an end node (label 0, not the root)
// to have no children. `stack` holds n entries.
qx_status_t trie_decode_preorder(int32_t n, const void *structure, const uint8_t *labels, uint8_t *label_out,
                                 int32_t *depth_out, int32_t *stack);

// Token trie (lexicon): v label fields of width c, up to e word fields of
// width W, structure bits (2v bits). Fills label[], word[] (-1 except end
// nodes) and depth[]. Rejects a non-zero root label, a word id not below
// word_count, more than e end nodes and end nodes with children. Returns the
// number of end nodes in *end_count.
qx_status_t tree_decode_bitfields(int32_t v, const void *label_fields, int32_t c, int32_t e,
                                  const void *word_fields, int32_t W, int32_t word_count, const void *structure,
                                  int32_t *label_out, int32_t *word_out, int32_t *depth_out, int32_t *stack,
                                  int32_t *end_count);

// N-gram tree in compressed-row form; node numbers are pre-order positions.
typedef struct ngram_tree {
    int32_t count;
    int32_t *word;          // word id; -1 for the root
    int8_t *score;          // score weight (eighths)
    int8_t *backoff;        // back-off weight; 0 for leaves
    int32_t *depth;         // root 0
    int32_t *parent;        // -1 for the root
    int32_t *child_start;   // count + 1 entries
    int32_t *child_list;    // count - 1 entries (at least one slot)
} ngram_tree;

// Decodes N word fields (value = word id + 1) of width B, the structure bits
// (2N bits), N score bytes and the back-off bytes (one per node with
// children, at most `backoff_available` of them). Non-root word ids must lie
// in [0, word_count). Arrays of `tree` are sized by the caller; `stack` holds
// N entries. *backoff_used receives the number of back-off bytes read.
qx_status_t ngram_tree_decode(int32_t N, const void *word_fields, int32_t B, const void *structure,
                              const uint8_t *scores, const uint8_t *backoffs, uint64_t backoff_available,
                              int32_t word_count, ngram_tree *tree, int32_t *stack, uint64_t *backoff_used);

// Index of the child of `node` whose word is `word` (binary search over the
// children, stored in increasing word order), or -1.
int32_t ngram_find_child(const ngram_tree *tree, int32_t node, int32_t word);
