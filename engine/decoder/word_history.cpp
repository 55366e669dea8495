// The word-history tree.
#include "engine/decoder/word_history.h"

#include "base/memory.h"

// Frees every node of a tree (iteratively; the tree depth is unbounded).
void word_history_free_tree(word_history_node *root) {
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

// Removes a child from its parent's children in constant time: the last
// child takes its place.
void word_history_unlink(word_history_node *parent, word_history_node *child) {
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
    if (!n) return QX_STATUS_OUT_OF_MEMORY;
    if (parent->child_count == parent->child_capacity) {
        // Doubling keeps a node with many children linear in their number.
        const int32_t capacity = parent->child_capacity > 0 ? 2 * parent->child_capacity : 4;
        word_history_node **grown =
            (word_history_node **)mem_realloc(parent->children, (size_t)capacity * sizeof(word_history_node *));
        if (!grown) {
            mem_free(n);
            return QX_STATUS_OUT_OF_MEMORY;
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
    return QX_STATUS_SUCCESS;
}

void word_history_release(word_history_node *node) {
    while (node && node->references == 0 && node->child_count == 0) {
        word_history_node *parent = node->parent;
        if (parent) word_history_unlink(parent, node);
        mem_free(node->children);
        mem_free(node);
        node = parent;
    }
}

