// The word-history tree: reference-counted nodes that share word sequences
// between hypotheses and hold each word's times and costs.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"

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

// Appends a child (reference count 1) to parent's children.
qx_status_t word_history_add(word_history_node *parent, int32_t key, int32_t last_seen, int32_t token_count,
                             int32_t first_frame, int32_t last_frame, float graph_cost, float acoustic_cost,
                             word_history_node **out);
// The child of parent with `key` whose first frame is `first_frame`, or NULL.
word_history_node *word_history_find(const word_history_node *parent, int32_t key, int32_t first_frame);
// Frees the node when nothing refers to it and it has no children, then
// tests its parent the same way.
void word_history_release(word_history_node *node);
// Frees every node of a tree (iteratively; the tree depth is unbounded).
void word_history_free_tree(word_history_node *root);
// Removes a child from its parent's children in constant time: the last
// child takes its place.
void word_history_unlink(word_history_node *parent, word_history_node *child);

// Notes that a hypothesis of frame `frame` points (or would point) at node.
static inline void word_history_see(word_history_node *node, int32_t frame) {
    if (node->last_seen < frame) node->last_seen = frame;
}
static inline void word_history_pin(word_history_node *node) { node->references++; }
// Points one more hypothesis, of frame `frame`, at node.
static inline void word_history_hold(word_history_node *node, int32_t frame) {
    word_history_see(node, frame);
    word_history_pin(node);
}
// Drops a reference, freeing what nothing holds any more.
static inline void word_history_unpin(word_history_node *node) {
    node->references--;
    word_history_release(node);
}
