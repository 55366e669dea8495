// Bit-field reads and the explicit-stack decoders of the three tree encodings.
#include "engine/decoder/bits.h"

#include <string.h>

static inline uint32_t load_word(const void *words, uint64_t k) {
    uint32_t v;
    memcpy(&v, (const uint8_t *)words + k * 4u, sizeof v);
    return v;
}

uint32_t bits_read_field(const void *words, uint64_t i, int32_t w) {
    if (w <= 0) return 0;
    const uint64_t start = i * (uint64_t)w;
    const uint64_t k = start / 32u;
    const uint32_t s = (uint32_t)(start % 32u);
    const uint32_t e = (uint32_t)((start + (uint64_t)w) % 32u);
    const uint32_t lo = load_word(words, k);
    if ((start + (uint64_t)w) / 32u == k) {
        // Inside one word (e > s here).
        const uint32_t mask = (uint32_t)((1ull << e) - (1ull << s));
        return (lo & mask) >> s;
    }
    uint32_t value = (uint32_t)((uint64_t)(lo & ~((uint32_t)((1ull << s) - 1u))) >> s);
    if (e != 0) {
        const uint32_t hi = load_word(words, k + 1) & (uint32_t)((1ull << e) - 1u);
        value |= (uint32_t)((uint64_t)hi << (32u - s));
    }
    return value;
}

namespace {

// Replays a pre-order structure stream of exactly n nodes. For every node
// after the root `make(k, parent, depth)` is called; `first_child(parent)`
// runs before the first child of a node is made. Either callback may refuse
// (return false). The stream is rejected when it would make more than n
// nodes, runs past its 2n bits, or ends with fewer than n nodes.
template <class Make, class FirstChild>
qx_status_t walk_structure(int32_t n, const void *structure, int32_t *stack, Make make, FirstChild first_child) {
    if (n < 1) return QX_STATUS_INVALID_ARGUMENT;
    const uint64_t bit_end = 2u * (uint64_t)n;
    uint64_t bit = 1;
    int32_t count = 1;
    int32_t sp = 0;
    stack[0] = 0;
    // A node is about to get its first child when it is the last node made.
    int32_t last_made = 0;
    while (sp >= 0) {
        if (bit >= bit_end) return QX_STATUS_INVALID_ARGUMENT;
        const uint32_t b = bits_read_field(structure, bit, 1);
        bit++;
        if (b) {
            sp--;
            continue;
        }
        if (count >= n) return QX_STATUS_INVALID_ARGUMENT;
        const int32_t parent = stack[sp];
        if (last_made == parent && !first_child(parent)) return QX_STATUS_INVALID_ARGUMENT;
        const int32_t k = count++;
        if (!make(k, parent, sp + 1)) return QX_STATUS_INVALID_ARGUMENT;
        last_made = k;
        stack[++sp] = k;
    }
    return count == n ? QX_STATUS_SUCCESS : QX_STATUS_INVALID_ARGUMENT;
}

}  // namespace

qx_status_t trie_decode_preorder(int32_t n, const void *structure, const uint8_t *labels,
                                            uint8_t *label_out, int32_t *depth_out, int32_t *stack) {
    if (n < 1) return QX_STATUS_INVALID_ARGUMENT;
    label_out[0] = labels[0];
    depth_out[0] = 0;
    return walk_structure(
        n, structure, stack,
        [&](int32_t k, int32_t, int32_t depth) {
            label_out[k] = labels[k];
            depth_out[k] = depth;
            return true;
        },
        // An end node (label 0 below the root) has no children.
        [&](int32_t parent) { return parent == 0 || label_out[parent] != 0; });
}

qx_status_t tree_decode_bitfields(int32_t v, const void *label_fields, int32_t c, int32_t e,
                                             const void *word_fields, int32_t W, int32_t word_count,
                                             const void *structure, int32_t *label_out, int32_t *word_out,
                                             int32_t *depth_out, int32_t *stack, int32_t *end_count) {
    *end_count = 0;
    if (v < 1) return QX_STATUS_INVALID_ARGUMENT;
    label_out[0] = (int32_t)bits_read_field(label_fields, 0, c);
    word_out[0] = -1;
    depth_out[0] = 0;
    // A root label would become a token of every pronunciation.
    if (label_out[0] != 0) return QX_STATUS_INVALID_ARGUMENT;
    int32_t ends = 0;
    qx_status_t st = walk_structure(
        v, structure, stack,
        [&](int32_t k, int32_t, int32_t depth) {
            const int32_t label = (int32_t)bits_read_field(label_fields, (uint64_t)k, c);
            label_out[k] = label;
            depth_out[k] = depth;
            word_out[k] = -1;
            if (label == 0) {
                if (ends >= e) return false;
                const uint32_t w = bits_read_field(word_fields, (uint64_t)ends, W);
                if (w >= (uint32_t)word_count) return false;
                word_out[k] = (int32_t)w;
                ends++;
            }
            return true;
        },
        [&](int32_t parent) { return parent == 0 || label_out[parent] != 0; });
    *end_count = ends;
    return st;
}

qx_status_t ngram_tree_decode(int32_t N, const void *word_fields, int32_t B, const void *structure,
                                         const uint8_t *scores, const uint8_t *backoffs,
                                         uint64_t backoff_available, int32_t word_count, ngram_tree *tree,
                                         int32_t *stack, uint64_t *backoff_used) {
    *backoff_used = 0;
    if (N < 1) return QX_STATUS_INVALID_ARGUMENT;
    tree->count = N;
    uint64_t used = 0;
    for (int32_t k = 0; k < N; k++) {
        tree->backoff[k] = 0;
        tree->child_start[k] = 0;
    }
    tree->child_start[N] = 0;
    tree->word[0] = -1;
    tree->score[0] = bits_byte_weight(scores[0]);
    tree->depth[0] = 0;
    tree->parent[0] = -1;
    // child_start[p + 1] counts the children of p during the walk.
    qx_status_t st = walk_structure(
        N, structure, stack,
        [&](int32_t k, int32_t parent, int32_t depth) {
            const uint32_t field = bits_read_field(word_fields, (uint64_t)k, B);
            if (field == 0 || field - 1u >= (uint32_t)word_count) return false;
            tree->word[k] = (int32_t)(field - 1u);
            tree->score[k] = bits_byte_weight(scores[k]);
            tree->depth[k] = depth;
            tree->parent[k] = parent;
            tree->child_start[parent + 1]++;
            return true;
        },
        [&](int32_t parent) {
            if (used >= backoff_available) return false;
            tree->backoff[parent] = bits_byte_weight(backoffs[used++]);
            return true;
        });
    *backoff_used = used;
    if (st != QX_STATUS_SUCCESS) return st;
    for (int32_t k = 0; k < N; k++) tree->child_start[k + 1] += tree->child_start[k];
    // Children appear in increasing node order: fill the lists in one pass,
    // with `stack` reused as the per-node insertion cursor.
    for (int32_t k = 0; k < N; k++) stack[k] = tree->child_start[k];
    for (int32_t k = 1; k < N; k++) tree->child_list[stack[tree->parent[k]]++] = k;
    return QX_STATUS_SUCCESS;
}

int32_t ngram_find_child(const ngram_tree *tree, int32_t node, int32_t word) {
    int32_t lo = tree->child_start[node], hi = tree->child_start[node + 1] - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int32_t q = tree->child_list[mid];
        const int32_t w = tree->word[q];
        if (w == word) return q;
        if (w < word) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}
