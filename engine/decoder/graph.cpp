// Loader of the decoding graph: decodes the three packed trees of the
// VLGRAPH payload, builds the context and word-position states with their
// arcs, and pushes the language-model costs towards the word starts.
#include "engine/decoder/graph.h"

#include <stdlib.h>
#include <string.h>

#include "engine/decoder/bits.h"
#include "engine/decoder/open_index.h"
#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/model_stream.h"

namespace {

// Initial capacities from the file are hints; larger ones are clamped (the
// arrays still grow by doubling as needed).
const int32_t MAX_INITIAL_CAPACITY = 1 << 22;
// Word texts and flattened pronunciations are indexed with int32.
const int64_t MAX_FLAT_SIZE = INT32_MAX;

// BAD is returned for any malformed or out-of-range payload field, NOMEM for any failed
// allocation; callers test against OK and pass the status up unchanged.
constexpr qx_status_t OK = QX_STATUS_SUCCESS;
constexpr qx_status_t NOMEM = QX_STATUS_OUT_OF_MEMORY;
constexpr qx_status_t BAD = QX_STATUS_INVALID_ARGUMENT;

// Bounds-checked view of the payload. i32 copies four bytes in the host's byte order and refuses
// an offset below 0 or with fewer than four bytes left; testing off > length - 4 rather than off +
// 4 > length keeps a large offset from overflowing.
struct payload_view {
    const uint8_t *data;
    int64_t length;
    bool i32(int64_t off, int32_t *v) const {
        if (off < 0 || off > length - 4) return false;
        memcpy(v, data + off, 4);
        return true;
    }
};

// Allocates at least one element, so an empty or negative count still yields a pointer, and NULL
// means only that the allocation failed.
template <class T>
T *alloc_n(int64_t n) {
    if (n < 1) n = 1;
    return (T *)mem_alloc((size_t)n * sizeof(T));
}

// The lexicon: pronunciations grouped by word.
struct lexicon {
    // Pronunciation p's tokens are tokens[pron_start[p] .. pron_start[p + 1] - 1]; word w's
    // pronunciations are word_first_pron[w] .. word_first_pron[w + 1] - 1, so a word without any
    // has an empty span.
    int32_t *tokens = nullptr;
    int32_t *pron_start = nullptr;       // prons + 1
    int32_t *word_first_pron = nullptr;  // words + 1
    int32_t prons = 0;
    int32_t max_length = 0;
    // Nothing here is handed to the graph, so every array is freed when graph_build returns, on
    // success as on failure.
    ~lexicon() {
        mem_free(tokens);
        mem_free(pron_start);
        mem_free(word_first_pron);
    }
};

// Owns the decoded n-gram tree's arrays for the build only. Its node indices outlive it as the
// graph's first states, because builder_init makes one state per node and word-end and back-off
// arcs target nodes by index.
struct ngram_arrays {
    ngram_tree t{};
    ~ngram_arrays() {
        mem_free(t.word);
        mem_free(t.score);
        mem_free(t.backoff);
        mem_free(t.depth);
        mem_free(t.parent);
        mem_free(t.child_start);
        mem_free(t.child_list);
    }
};

// A state's arcs are found by scanning its list while it has fewer than
// INDEX_FROM_ARCS of them; from then on through the builder's index, so that
// a state with very many arcs (a wide vocabulary's context) does not make
// every lookup walk all of them.
const int32_t INDEX_FROM_ARCS = 32;

// A slot of the arc index: the arc (-1 for an empty slot) and the state it
// leaves.
struct arc_slot_entry {
    int32_t arc;
    int32_t source;
};

// States and their arcs as singly linked lists: first_arc[s] starts s's list and arc_next chains
// it in append order. graph_build hands final, first_arc and the arc arrays to the graph and nulls
// them here; last_arc, arcs_of and the index die with the builder.
struct builder {
    int32_t state_count = 0, state_capacity = 0;
    uint8_t *final = nullptr;
    int32_t *first_arc = nullptr;
    int32_t *last_arc = nullptr;  // builder only: O(1) append
    uint8_t *arcs_of = nullptr;   // builder only: the state's arc count up to INDEX_FROM_ARCS (then indexed)
    int32_t arc_count = 0, arc_capacity = 0;
    int32_t *arc_label = nullptr, *arc_word = nullptr, *arc_target = nullptr, *arc_next = nullptr;
    // Weights are small integers; every sum made while building goes through sat8, so it stays in
    // -128 .. 127.
    int8_t *arc_weight = nullptr;
    // Open-addressing index of the arcs of indexed states by (source, label,
    // word); at most half of the index_size slots are used.
    arc_slot_entry *arc_index = nullptr;
    // arc_slot masks with index_size - 1, so the size must be a power of two; the half-empty rule
    // guarantees that probing ends at an empty slot.
    int32_t index_size = 0;
    int32_t index_count = 0;
    // graph_build nulls what it hands over, so after success only the builder-only arrays are
    // freed here; after a failure everything is.
    ~builder() {
        mem_free(arc_index);
        mem_free(arcs_of);
        mem_free(final);
        mem_free(first_arc);
        mem_free(last_arc);
        mem_free(arc_label);
        mem_free(arc_word);
        mem_free(arc_target);
        mem_free(arc_next);
        mem_free(arc_weight);
    }
};

// On failure *array keeps the old block, which the owner still frees; the caller updates its
// capacity only after every array has grown.
template <class T>
bool grow(T **array, int64_t capacity) {
    T *p = (T *)mem_realloc(*array, (size_t)capacity * sizeof(T));
    if (!p) return false;
    *array = p;
    return true;
}

// The first `states` states, one per n-gram node, are the context states: all final and all
// without arcs. Later states come from builder_add_state.
qx_status_t builder_init(builder *b, int32_t states, int32_t state_capacity, int32_t arc_capacity) {
    b->state_capacity = state_capacity;
    b->arc_capacity = arc_capacity;
    b->final = alloc_n<uint8_t>(state_capacity);
    b->first_arc = alloc_n<int32_t>(state_capacity);
    b->last_arc = alloc_n<int32_t>(state_capacity);
    b->arcs_of = alloc_n<uint8_t>(state_capacity);
    b->arc_label = alloc_n<int32_t>(arc_capacity);
    b->arc_word = alloc_n<int32_t>(arc_capacity);
    b->arc_target = alloc_n<int32_t>(arc_capacity);
    b->arc_next = alloc_n<int32_t>(arc_capacity);
    b->arc_weight = alloc_n<int8_t>(arc_capacity);
    if (!b->final || !b->first_arc || !b->last_arc || !b->arcs_of || !b->arc_label || !b->arc_word ||
        !b->arc_target || !b->arc_next || !b->arc_weight)
        return NOMEM;
    // Capacity slots past `states` stay unset until builder_add_state takes them.
    for (int32_t s = 0; s < states; s++) {
        b->final[s] = 1;
        b->first_arc[s] = -1;
        b->last_arc[s] = -1;
        b->arcs_of[s] = 0;
    }
    b->state_count = states;
    return OK;
}

// Adds a word-position state: not final and without arcs. A full capacity doubles, say from 1024
// to 2048; the limit of INT32_MAX / 2 keeps the doubled capacity an int32.
qx_status_t builder_add_state(builder *b, int32_t *out) {
    if (b->state_count == b->state_capacity) {
        if (b->state_capacity >= INT32_MAX / 2) return NOMEM;
        const int64_t cap = (int64_t)b->state_capacity * 2;
        if (!grow(&b->final, cap) || !grow(&b->first_arc, cap) || !grow(&b->last_arc, cap) ||
            !grow(&b->arcs_of, cap))
            return NOMEM;
        b->state_capacity = (int32_t)cap;
    }
    const int32_t s = b->state_count++;
    b->final[s] = 0;
    b->first_arc[s] = -1;
    b->last_arc[s] = -1;
    b->arcs_of[s] = 0;
    *out = s;
    return OK;
}

// Appends an arc (target -1, weight 0) at the end of the source's list;
// doubles the arc arrays when full.
qx_status_t arc_lists_append(builder *b, int32_t source, int32_t label, int32_t word, int32_t *out) {
    // Growth doubles from the current capacity, so the capacity must be at least 1; graph_build
    // makes sure of this.
    if (b->arc_count == b->arc_capacity) {
        if (b->arc_capacity >= INT32_MAX / 2) return NOMEM;
        const int64_t cap = (int64_t)b->arc_capacity * 2;
        if (!grow(&b->arc_label, cap) || !grow(&b->arc_word, cap) || !grow(&b->arc_target, cap) ||
            !grow(&b->arc_next, cap) || !grow(&b->arc_weight, cap))
            return NOMEM;
        b->arc_capacity = (int32_t)cap;
    }
    const int32_t a = b->arc_count++;
    b->arc_label[a] = label;
    b->arc_word[a] = word;
    b->arc_weight[a] = 0;
    b->arc_target[a] = -1;
    b->arc_next[a] = -1;
    // last_arc keeps the append O(1), and the list keeps insertion order, the order in which the
    // search later reads a state's arcs.
    if (b->last_arc[source] < 0) b->first_arc[source] = a;
    else b->arc_next[b->last_arc[source]] = a;
    b->last_arc[source] = a;
    *out = a;
    return OK;
}

// The index slot of arc (source, label, word), or the empty slot where it
// would go.
uint32_t arc_slot(const builder *b, int32_t source, int32_t label, int32_t word) {
    // Source and label are packed into 64 bits and mixed, the word is mixed in, and the high 32
    // bits pick the first slot. Linear probing stops at the first empty slot or the first slot
    // holding this exact (source, label, word).
    uint64_t h = ((uint64_t)(uint32_t)source << 32 | (uint32_t)label) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (uint32_t)word ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    const uint32_t mask = (uint32_t)b->index_size - 1;
    for (uint32_t i = (uint32_t)(h >> 32) & mask;; i = (i + 1) & mask) {
        const arc_slot_entry &e = b->arc_index[i];
        if (e.arc < 0 || (e.source == source && b->arc_label[e.arc] == label && b->arc_word[e.arc] == word))
            return i;
    }
}

// Room in the index for `more` further arcs, doubling it (and placing its
// arcs again) when needed.
qx_status_t arc_index_reserve(builder *b, int32_t more) {
    // After a resize the lambda places every occupied entry of the old slots again through
    // arc_slot, because slot positions depend on the size.
    const int64_t count = (int64_t)b->index_count + more;
    return open_index_reserve(&b->arc_index, &b->index_size, 1024, count, 0xFF,
                              [b](const arc_slot_entry *old, int32_t old_size) {
                                  for (int32_t i = 0; i < old_size; i++) {
                                      const arc_slot_entry e = old[i];
                                      if (e.arc >= 0)
                                          b->arc_index[arc_slot(b, e.source, b->arc_label[e.arc],
                                                                b->arc_word[e.arc])] = e;
                                  }
                              });
}

// The caller must already have reserved room and taken `slot` from arc_slot after that reserve,
// since a resize moves every slot.
void arc_index_put(builder *b, uint32_t slot, int32_t source, int32_t arc) {
    b->arc_index[slot] = arc_slot_entry{arc, source};
    b->index_count++;
}

// Puts every arc of `source` into the index; from now on its arcs are found there.
qx_status_t arc_index_state(builder *b, int32_t source) {
    // Called when the state has just reached INDEX_FROM_ARCS arcs, so reserving that many covers
    // all of them; arcs_of then marks the state as indexed for good.
    if (arc_index_reserve(b, INDEX_FROM_ARCS) != OK) return NOMEM;
    for (int32_t a = b->first_arc[source]; a >= 0; a = b->arc_next[a])
        arc_index_put(b, arc_slot(b, source, b->arc_label[a], b->arc_word[a]), source, a);
    b->arcs_of[source] = INDEX_FROM_ARCS;
    return OK;
}

// The arc (source, label, word), appended when the source has none.
qx_status_t find_or_append(builder *b, int32_t source, int32_t label, int32_t word, int32_t *out) {
    // An indexed state reserves room before the slot is found: a resize done later would move the
    // slot. Appending the arc touches only the arc arrays, so the empty slot found here is still
    // the right one to fill.
    const bool indexed = b->arcs_of[source] >= INDEX_FROM_ARCS;
    uint32_t slot = 0;
    if (indexed) {
        if (arc_index_reserve(b, 1) != OK) return NOMEM;
        slot = arc_slot(b, source, label, word);
        if (b->arc_index[slot].arc >= 0) {
            *out = b->arc_index[slot].arc;
            return OK;
        }
    } else {
        for (int32_t a = b->first_arc[source]; a >= 0; a = b->arc_next[a]) {
            if (b->arc_label[a] == label && b->arc_word[a] == word) {
                *out = a;
                return OK;
            }
        }
    }
    // A new arc is given target -1 and weight 0; the callers set both. For a scanned state whose
    // 31 counted arcs become 32, the whole list moves into the index. Below that the count just
    // goes up.
    const qx_status_t st = arc_lists_append(b, source, label, word, out);
    if (st != OK) return st;
    if (indexed) arc_index_put(b, slot, source, *out);
    else if (b->arcs_of[source] + 1 == INDEX_FROM_ARCS) return arc_index_state(b, source);
    else b->arcs_of[source]++;
    return OK;
}

// Clamps to the int8 range; for example 100 + 127 = 227 becomes 127, and -200 becomes -128.
int8_t sat8(int v) { return (int8_t)(v < -128 ? -128 : v > 127 ? 127 : v); }

// Ordering of two pronunciations: first differing token, then length.
struct pron_item {
    const int32_t *tokens;
    int32_t length;
};

// Lexicographic on tokens, and a prefix sorts before any longer sequence: [3, 5] < [3, 5, 1] <
// [4]. Equal results mean identical sequences.
int u32_seq_compare(const void *pa, const void *pb) {
    const pron_item *a = (const pron_item *)pa, *b = (const pron_item *)pb;
    const int32_t n = a->length < b->length ? a->length : b->length;
    for (int32_t i = 0; i < n; i++)
        if (a->tokens[i] != b->tokens[i]) return a->tokens[i] < b->tokens[i] ? -1 : 1;
    return a->length < b->length ? -1 : a->length > b->length ? 1 : 0;
}

// Binary search with strcmp, so list->words must be in strcmp order; -1 when s is not a word.
int find_word(const graph_word_list *list, const char *s) {
    int32_t lo = 0, hi = list->count - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = strcmp(list->words[mid], s);
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

// Accepts NULL, and also a list whose arrays were never filled, as happens on read_vocabulary's
// failure paths.
void word_list_free(graph_word_list *list) {
    if (!list) return;
    mem_free(list->buffer);
    mem_free(list->words);
    mem_free(list->punctuation_ids);
    mem_free(list->sentence_end_ids);
    mem_free(list);
}

// One id per configured string, -1 for a string that is not a word, a NULL string or a NULL array.
// A count of 0 still gets a one-element array.
qx_status_t lookup_ids(graph_word_list *list, int32_t count, char **strings, int32_t **ids) {
    *ids = alloc_n<int32_t>(count);
    if (!*ids) return NOMEM;
    for (int32_t i = 0; i < count; i++) (*ids)[i] = strings && strings[i] ? find_word(list, strings[i]) : -1;
    return OK;
}

// Block 1: the vocabulary.
qx_status_t read_vocabulary(const payload_view &p, const language_info *language, int32_t *size1_out,
                            graph_word_list **out) {
    // Header: the block's byte size (at least 9, a multiple of 4, within the payload) and the
    // trie's node count n. Two structure bits per node, rounded up to whole 32-bit words, then n
    // label bytes must fit in the block.
    int32_t size1 = 0, n = 0;
    if (!p.i32(0, &size1) || size1 < 9 || size1 % 4 != 0 || size1 > p.length) return BAD;
    if (!p.i32(4, &n) || n < 1) return BAD;
    const int64_t struct_bytes = 4 * (int64_t)bits_word_count(2u * (uint64_t)n, 1);
    if (8 + struct_bytes + n > size1) return BAD;
    *size1_out = size1;
    const uint8_t *structure = p.data + 8;
    const uint8_t *labels = structure + struct_bytes;

    // Per node: label and depth. `stack` is the decoder's work space, and `path` holds one
    // character per depth of the walk below.
    uint8_t *label = alloc_n<uint8_t>(n);
    int32_t *depth = alloc_n<int32_t>(n);
    int32_t *stack = alloc_n<int32_t>(n);
    char *path = alloc_n<char>(n + 1);
    graph_word_list *list = (graph_word_list *)mem_calloc(1, sizeof(graph_word_list));
    qx_status_t st = (label && depth && stack && path && list) ? OK : NOMEM;
    if (st == OK) st = trie_decode_preorder(n, structure, labels, label, depth, stack);
    int64_t words = 0, bytes = 0;
    if (st == OK) {
        // A label of 0 marks a word end; node 0, the root, is skipped. Each end adds depth + 1
        // bytes, which covers the depth bytes the copy below takes for the text and its
        // terminator.
        for (int32_t i = 1; i < n; i++) {
            if (label[i] == 0) {
                words++;
                bytes += depth[i] + 1;
            }
        }
        if (bytes > MAX_FLAT_SIZE) st = BAD;
    }
    if (st == OK) {
        list->count = (int32_t)words;
        // calloc of at least one byte, so an empty vocabulary still has a buffer.
        list->buffer = (char *)mem_calloc((size_t)(bytes > 0 ? bytes : 1), 1);
        list->words = alloc_n<char *>(words);
        if (!list->buffer || !list->words) st = NOMEM;
    }
    if (st == OK) {
        // Pre-order index order is depth-first order: keep the path by depth.
        int64_t at = 0;
        int32_t j = 0;
        // A word end at depth d lies one below its last character, so the word is path[1 .. d -
        // 1]. For "ab": a at depth 1, b at depth 2, the end at depth 3; two bytes are copied, the
        // terminator goes at at + 2 and at moves on by 3.
        for (int32_t i = 1; i < n; i++) {
            const int32_t d = depth[i];
            if (label[i] != 0) {
                path[d] = (char)label[i];
                continue;
            }
            list->words[j++] = list->buffer + at;
            memcpy(list->buffer + at, path + 1, (size_t)(d - 1));
            list->buffer[at + d - 1] = 0;
            at += d;
        }
    }
    if (st == OK) {
        // Marks and sentence ends come from the language's extra data when there is any; otherwise
        // both counts are 0. Their ids are looked up only now, because find_word needs the
        // finished word list.
        const language_extra *x = language ? language->extra : nullptr;
        list->punctuation_count = x ? x->punctuation_count : 0;
        list->sentence_end_count = x ? x->sentence_end_count : 0;
        st = lookup_ids(list, list->punctuation_count, x ? x->punctuation : nullptr, &list->punctuation_ids);
        if (st == OK)
            st = lookup_ids(list, list->sentence_end_count, x ? x->sentence_end : nullptr,
                            &list->sentence_end_ids);
    }
    // The work arrays are freed on every path; the list is freed only on failure, since on success
    // it goes to the caller.
    mem_free(label);
    mem_free(depth);
    mem_free(stack);
    mem_free(path);
    if (st != OK) {
        word_list_free(list);
        return st;
    }
    *out = list;
    return OK;
}

// The lexicon block's token tree, decoded, and the work arrays of reading
// it into a lexicon.
struct lexicon_tree {
    int32_t nodes = 0;   // v
    int32_t ends = 0;    // word-end nodes: the pronunciations
    int32_t *label = nullptr;
    int32_t *word = nullptr;
    int32_t *depth = nullptr;
    int32_t *stack = nullptr;
    int32_t *path = nullptr;
    int32_t *flat = nullptr;        // every pronunciation's tokens in pre-order, then a sorting buffer
    int32_t *flat_start = nullptr;  // ends + 1
    int32_t *flat_word = nullptr;   // ends
    int32_t *cursor = nullptr;
    pron_item *items = nullptr;
    ~lexicon_tree() {
        mem_free(label);
        mem_free(word);
        mem_free(depth);
        mem_free(stack);
        mem_free(path);
        mem_free(flat);
        mem_free(flat_start);
        mem_free(flat_word);
        mem_free(cursor);
        mem_free(items);
    }
};

// Decodes the block's token tree (its header checked against the block).
qx_status_t decode_lexicon_tree(const payload_view &p, int64_t off, int32_t word_count, int64_t *size2_out,
                                lexicon_tree *t) {
    // Header: block size (at least 21), v tree nodes, c bits per label (1 to 31), and e word ends,
    // between word_count and v. W is the least bit count with 2^W >= word_count + 1; for 5 words
    // that is 3, since 8 >= 6.
    int32_t size2 = 0, reserved = 0, v = 0, c = 0, e = 0;
    if (!p.i32(off, &size2) || size2 < 21 || off + size2 > p.length) return BAD;
    if (!p.i32(off + 4, &reserved) || !p.i32(off + 8, &v) || !p.i32(off + 12, &c) || !p.i32(off + 16, &e))
        return BAD;
    if (v < 1 || c < 1 || c > 31 || e < word_count || e > v) return BAD;
    int32_t W = 0;
    while ((1ll << W) < (int64_t)word_count + 1) W++;
    // After the 20-byte header come v c-bit labels, e W-bit words and the 2v structure bits, each
    // rounded up to 32-bit words; all three must fit in the block.
    const int64_t label_bytes = 4 * (int64_t)bits_word_count((uint64_t)v, c);
    const int64_t word_bytes = 4 * (int64_t)bits_word_count((uint64_t)e, W);
    const int64_t struct_bytes = 4 * (int64_t)bits_word_count(2u * (uint64_t)v, 1);
    if (20 + label_bytes + word_bytes + struct_bytes > size2) return BAD;
    *size2_out = size2;
    const uint8_t *label_fields = p.data + off + 20;
    const uint8_t *word_fields = label_fields + label_bytes;
    const uint8_t *structure = word_fields + word_bytes;
    t->nodes = v;
    t->label = alloc_n<int32_t>(v);
    t->word = alloc_n<int32_t>(v);
    t->depth = alloc_n<int32_t>(v);
    t->stack = alloc_n<int32_t>(v);
    if (!t->label || !t->word || !t->depth || !t->stack) return NOMEM;
    return tree_decode_bitfields(v, label_fields, c, e, word_fields, W, word_count, structure, t->label, t->word,
                                 t->depth, t->stack, &t->ends);
}

// Writes every pronunciation's tokens one after the other in pre-order
// (flat, from flat_start), with its word.
qx_status_t flatten_pronunciations(lexicon_tree *t, int32_t word_count, lexicon *lex) {
    // The token total is the sum of depth - 1 over word-end nodes, and the largest depth sizes the
    // path; both are taken before any allocation, so each array is allocated once at full size.
    int64_t total = 0;
    int32_t max_depth = 0;
    for (int32_t i = 0; i < t->nodes; i++) {
        if (t->depth[i] > max_depth) max_depth = t->depth[i];
        if (i > 0 && t->label[i] == 0) total += t->depth[i] - 1;
    }
    if (total > MAX_FLAT_SIZE) return BAD;
    const int32_t ends = t->ends;
    t->path = alloc_n<int32_t>(max_depth + 1);
    t->flat = alloc_n<int32_t>(total);
    t->flat_start = alloc_n<int32_t>(ends + 1);
    t->flat_word = alloc_n<int32_t>(ends);
    lex->tokens = alloc_n<int32_t>(total);
    lex->pron_start = alloc_n<int32_t>(ends + 1);
    lex->word_first_pron = alloc_n<int32_t>((int64_t)word_count + 1);
    t->cursor = alloc_n<int32_t>((int64_t)word_count + 1);
    if (!t->path || !t->flat || !t->flat_start || !t->flat_word || !lex->tokens || !lex->pron_start ||
        !lex->word_first_pron || !t->cursor)
        return NOMEM;
    // The same depth walk as the vocabulary: a token node sets path[d], and an end at depth d
    // appends path[1 .. d - 1] to flat, records its word and opens the next start. k counts ends
    // in pre-order.
    int32_t at = 0, k = 0;
    t->flat_start[0] = 0;
    for (int32_t i = 1; i < t->nodes; i++) {
        const int32_t d = t->depth[i];
        if (t->label[i] > 0) {
            t->path[d] = t->label[i];
            continue;
        }
        memcpy(t->flat + at, t->path + 1, (size_t)(d - 1) * sizeof(int32_t));
        at += d - 1;
        t->flat_word[k] = t->word[i];
        t->flat_start[++k] = at;
    }
    return OK;
}

// Groups the pronunciations by word, stably, into the lexicon.
void group_by_word(lexicon_tree *t, int32_t word_count, lexicon *lex) {
    // Counting sort by word: counts go to word_first_pron[w + 1] and are then summed into starts.
    // Counts 2, 0, 1 for words 0, 1, 2 give starts 0, 2, 2, 3; cursor then hands out each word's
    // slots in order.
    const int32_t ends = t->ends;
    for (int32_t w = 0; w <= word_count; w++) lex->word_first_pron[w] = 0;
    for (int32_t i = 0; i < ends; i++) lex->word_first_pron[t->flat_word[i] + 1]++;
    for (int32_t w = 0; w < word_count; w++) lex->word_first_pron[w + 1] += lex->word_first_pron[w];
    for (int32_t w = 0; w <= word_count; w++) t->cursor[w] = lex->word_first_pron[w];
    // First place the pronunciation lengths, then turn them into starts.
    int32_t *slot_of = t->stack;  // reuse: pronunciation -> grouped slot (ends <= v)
    // Slots are given in increasing pre-order, so each word keeps its pronunciations in pre-order,
    // which makes the grouping stable.
    for (int32_t i = 0; i < ends; i++) slot_of[i] = t->cursor[t->flat_word[i]]++;
    // Each length is stored one place after its slot and summed into starts, the longest being
    // taken on the way; lengths 3, 1, 2 give starts 0, 3, 4, 6.
    for (int32_t i = 0; i < ends; i++) lex->pron_start[slot_of[i] + 1] = t->flat_start[i + 1] - t->flat_start[i];
    lex->pron_start[0] = 0;
    int32_t max_length = 0;
    for (int32_t i = 0; i < ends; i++) {
        if (lex->pron_start[i + 1] > max_length) max_length = lex->pron_start[i + 1];
        lex->pron_start[i + 1] += lex->pron_start[i];
    }
    for (int32_t i = 0; i < ends; i++)
        memcpy(lex->tokens + lex->pron_start[slot_of[i]], t->flat + t->flat_start[i],
               (size_t)(t->flat_start[i + 1] - t->flat_start[i]) * sizeof(int32_t));
    lex->prons = ends;
    lex->max_length = max_length;
}

// Sorts each word's pronunciations (views of a copy in t->flat, written back).
qx_status_t sort_pronunciations(lexicon_tree *t, int32_t word_count, lexicon *lex) {
    // Words with fewer than two pronunciations are left alone, so the sort buffer is sized by the
    // largest count and skipped when that is below 2.
    int32_t most = 0;
    for (int32_t w = 0; w < word_count; w++) {
        const int32_t m = lex->word_first_pron[w + 1] - lex->word_first_pron[w];
        if (m > most) most = m;
    }
    if (most < 2) return OK;
    t->items = alloc_n<pron_item>(most);
    if (!t->items) {
        error_push(&ERR_OUT_OF_MEMORY);
        error_push_step(STEP_SORT_PRONUNCIATIONS);
        return NOMEM;
    }
    // Each word's tokens are copied into t->flat, whose pre-order data is no longer needed and
    // which is large enough for any span. They are sorted there as views and written back in
    // order. pron_start[b] stays correct because the sorted pronunciations fill the same span.
    // qsort is not stable, but equal items are identical, so ties cannot change the result.
    for (int32_t w = 0; w < word_count; w++) {
        const int32_t a = lex->word_first_pron[w], b = lex->word_first_pron[w + 1];
        if (b - a < 2) continue;
        const int32_t base = lex->pron_start[a];
        const int32_t span = lex->pron_start[b] - base;
        memcpy(t->flat, lex->tokens + base, (size_t)span * sizeof(int32_t));
        for (int32_t i = a; i < b; i++)
            t->items[i - a] = {t->flat + (lex->pron_start[i] - base), lex->pron_start[i + 1] - lex->pron_start[i]};
        qsort(t->items, (size_t)(b - a), sizeof(pron_item), u32_seq_compare);
        int32_t at = base;
        for (int32_t i = a; i < b; i++) {
            const pron_item &it = t->items[i - a];
            lex->pron_start[i] = at;
            memcpy(lex->tokens + at, it.tokens, (size_t)it.length * sizeof(int32_t));
            at += it.length;
        }
    }
    return OK;
}

// Block 2: the lexicon, grouped by word with each word's pronunciations sorted.
qx_status_t read_lexicon(const payload_view &p, int64_t off, int32_t word_count, int64_t *size2_out,
                         lexicon *lex) {
    // t's destructor frees the tree and the work arrays on every path; the results stay in lex.
    lexicon_tree t;
    qx_status_t st = decode_lexicon_tree(p, off, word_count, size2_out, &t);
    if (st == OK) st = flatten_pronunciations(&t, word_count, lex);
    if (st != OK) return st;
    group_by_word(&t, word_count, lex);
    return sort_pronunciations(&t, word_count, lex);
}

// Block 3: the n-gram tree.
qx_status_t read_ngram(const payload_view &p, int64_t off, int32_t word_count, int64_t *size3_out,
                       ngram_arrays *g) {
    // Header: block size (at least 17), N nodes, a reserved field that must be at least 1, and B
    // bits per word field (1 to 31). Then come N B-bit fields, 2N structure bits, N score bytes,
    // and the rest of the block, which goes to ngram_tree_decode with its length.
    int32_t size3 = 0, N = 0, reserved = 0, B = 0;
    if (!p.i32(off, &size3) || size3 < 17 || off + size3 > p.length) return BAD;
    if (!p.i32(off + 4, &N) || !p.i32(off + 8, &reserved) || !p.i32(off + 12, &B)) return BAD;
    if (N < 1 || reserved < 1 || B < 1 || B > 31) return BAD;
    const int64_t field_bytes = 4 * (int64_t)bits_word_count((uint64_t)N, B);
    const int64_t struct_bytes = 4 * (int64_t)bits_word_count(2u * (uint64_t)N, 1);
    const int64_t scores_at = 16 + field_bytes + struct_bytes;
    if (scores_at + N > size3) return BAD;
    *size3_out = size3;
    const uint8_t *base = p.data + off;
    ngram_tree &t = g->t;
    t.word = alloc_n<int32_t>(N);
    t.score = alloc_n<int8_t>(N);
    t.backoff = alloc_n<int8_t>(N);
    t.depth = alloc_n<int32_t>(N);
    t.parent = alloc_n<int32_t>(N);
    t.child_start = alloc_n<int32_t>((int64_t)N + 1);
    t.child_list = alloc_n<int32_t>(N);
    int32_t *stack = alloc_n<int32_t>(N);
    qx_status_t st = (t.word && t.score && t.backoff && t.depth && t.parent && t.child_start && t.child_list &&
                      stack)
                         ? OK
                         : NOMEM;
    uint64_t used = 0;
    if (st == OK)
        st = ngram_tree_decode(N, base + 16, B, base + 16 + field_bytes, base + scores_at, base + scores_at + N,
                               (uint64_t)(size3 - scores_at - N), word_count, &t, stack, &used);
    // Only the work stack is freed here; the tree's arrays stay in g until its destructor runs.
    mem_free(stack);
    return st;
}

// Back-off context of the n-gram path[0..d]: the node of the longest proper
// suffix path[i..d] (i >= 1) present in the tree; -1 when none.
int32_t backoff_context(const ngram_tree *t, const int32_t *path, int32_t d) {
    // d == 0 is a unigram, whose back-off context is the root, node 0. Otherwise the suffixes are
    // tried from the longest down, each walked from the root. For path [a, b, c] with d = 2, (b,
    // c) is tried, then (c).
    if (d == 0) return 0;
    for (int32_t i = 1; i <= d; i++) {
        int32_t node = 0;
        for (int32_t j = i; j <= d && node >= 0; j++) node = ngram_find_child(t, node, path[j]);
        if (node >= 0) return node;
    }
    return -1;
}

// Adds, for every n-gram context a (in pre-order) and each child q of it, the
// token paths of q's word from state a, the word-end arcs to q and q's
// back-off arc. A back-off without a context (a higher-order n-gram whose
// last word is no unigram) is left out.
qx_status_t lm_build_backoff_arcs(builder *b, const ngram_tree *t, const lexicon *lex) {
    int32_t max_depth = 0;
    for (int32_t k = 0; k < t->count; k++)
        if (t->depth[k] > max_depth) max_depth = t->depth[k];
    // path[0 .. d - 1] holds the words of context a. Pre-order visits every ancestor of a before
    // a, and the last node visited at each shallower depth is a's ancestor there, so the earlier
    // entries are still a's.
    int32_t *path = alloc_n<int32_t>((int64_t)max_depth + 1);
    if (!path) return NOMEM;
    qx_status_t st = OK;
    for (int32_t a = 0; a < t->count && st == OK; a++) {
        const int32_t d = t->depth[a];
        if (a > 0) path[d - 1] = t->word[a];
        for (int32_t ci = t->child_start[a]; ci < t->child_start[a + 1] && st == OK; ci++) {
            const int32_t q = t->child_list[ci];
            const int32_t w = t->word[q];
            // The token path from context a starts at state a. Because find_or_append reuses arcs,
            // pronunciations with a shared prefix from the same context share states, and the
            // word-position states form a prefix tree under each context.
            path[d] = w;
            const int32_t h = backoff_context(t, path, d);
            for (int32_t pr = lex->word_first_pron[w]; pr < lex->word_first_pron[w + 1] && st == OK; pr++) {
                int32_t s = a, arc = -1;
                for (int32_t i = lex->pron_start[pr]; i < lex->pron_start[pr + 1] && st == OK; i++) {
                    st = find_or_append(b, s, lex->tokens[i], -1, &arc);
                    if (st != OK) break;
                    b->arc_weight[arc] = 0;
                    if (b->arc_target[arc] < 0) {
                        int32_t ns = 0;
                        st = builder_add_state(b, &ns);
                        if (st != OK) break;
                        b->arc_target[arc] = ns;
                    }
                    s = b->arc_target[arc];
                }
                if (st != OK) break;
                // The word-end arc has label 0 and carries the n-gram's score into q's context
                // state. Each pronunciation ends in its own state, so each gets its own word-end
                // arc.
                st = find_or_append(b, s, 0, w, &arc);
                if (st != OK) break;
                b->arc_weight[arc] = t->score[q];
                b->arc_target[arc] = q;
                if (h < 0) continue;
                // The back-off arc (label 0, word -1) leaves q itself. It is found again for each
                // further pronunciation of w and set to the same values.
                st = find_or_append(b, q, 0, -1, &arc);
                if (st != OK) break;
                b->arc_weight[arc] = t->backoff[q];
                b->arc_target[arc] = h;
            }
        }
    }
    mem_free(path);
    return st;
}

// Weight pushing from one arc leaving state 0 (explicit stack). Every word
// position state carries its best completion on its incoming arc; context
// states are expanded once (a repeated visit would change nothing).
struct push_frame {
    int32_t arc;
    int32_t next;  // next outgoing arc of the target to visit
    int32_t best;  // running minimum (inside-word targets)
    bool inside;
};

// For every arc leaving state 0, a depth-first walk with an explicit stack. A word-position
// state's outgoing weights are lowered by their minimum, and that minimum is added to its incoming
// arc. Outgoing weights 5 and 9 with an incoming 2 become 0 and 4, and the incoming arc becomes 7.
qx_status_t lookahead_push_all(builder *b) {
    // Each stacked frame's target is a distinct state: word-position states have a single incoming
    // arc, and `expanded` lets each context state be pushed only once. So state_count + 1 frames
    // are enough.
    push_frame *stack = alloc_n<push_frame>((int64_t)b->state_count + 1);
    uint8_t *expanded = alloc_n<uint8_t>(b->state_count);
    if (!stack || !expanded) {
        mem_free(stack);
        mem_free(expanded);
        return NOMEM;
    }
    memset(expanded, 0, (size_t)b->state_count);
    int32_t sp = -1;
    // Starts the push of `arc`: returns true with *result when it completes at
    // once, otherwise pushes a frame.
    auto start = [&](int32_t arc, int *result) -> bool {
        // A context state that is already expanded or has no arcs completes at once with the arc's
        // weight. A word-position state with no arcs is a dead end and gets +127, the largest
        // weight, which saturates. Frames start with best 127, so a state none of whose arcs
        // complete lower keeps that bound.
        const int32_t s = b->arc_target[arc];
        if (b->final[s]) {
            if (b->first_arc[s] < 0 || expanded[s]) {
                *result = b->arc_weight[arc];
                return true;
            }
            expanded[s] = 1;
            stack[++sp] = {arc, b->first_arc[s], 127, false};
            return false;
        }
        if (b->first_arc[s] < 0) {
            b->arc_weight[arc] = sat8(b->arc_weight[arc] + 127);
            *result = b->arc_weight[arc];
            return true;
        }
        stack[++sp] = {arc, b->first_arc[s], 127, true};
        return false;
    };
    for (int32_t top = b->first_arc[0]; top >= 0; top = b->arc_next[top]) {
        int result = 0;
        if (start(top, &result)) continue;
        while (sp >= 0) {
            push_frame &f = stack[sp];
            if (f.next >= 0) {
                const int32_t x = f.next;
                f.next = b->arc_next[x];
                // A context frame follows only arcs into word-position states and skips its
                // back-off arcs into other contexts. Only inside frames take the minimum of what
                // their arcs return.
                if (!f.inside && b->final[b->arc_target[x]]) continue;
                if (start(x, &result)) {
                    if (f.inside && result < f.best) f.best = result;
                }
                continue;
            }
            // All outgoing arcs of the frame's target are done.
            const int32_t arc = f.arc;
            // After the subtraction the cheapest outgoing arc of s weighs 0, saturation aside. The
            // incoming arc's new weight is what this frame returns to an inside parent.
            if (f.inside) {
                const int32_t s = b->arc_target[arc];
                for (int32_t x = b->first_arc[s]; x >= 0; x = b->arc_next[x])
                    b->arc_weight[x] = sat8(b->arc_weight[x] - f.best);
                b->arc_weight[arc] = sat8(b->arc_weight[arc] + f.best);
            }
            result = b->arc_weight[arc];
            sp--;
            if (sp >= 0 && stack[sp].inside && result < stack[sp].best) stack[sp].best = result;
        }
    }
    mem_free(stack);
    mem_free(expanded);
    return OK;
}

qx_status_t graph_build(const uint8_t *data, int64_t length, const language_info *language,
                        decoding_graph **out) {
    *out = nullptr;
    if (!data || length < 0) return BAD;
    const payload_view p{data, length};
    graph_word_list *list = nullptr;
    int32_t size1 = 0;
    qx_status_t st = read_vocabulary(p, language, &size1, &list);
    if (st != OK) return st;
    lexicon lex;
    ngram_arrays ng;
    builder b;
    int64_t size2 = 0, size3 = 0;
    st = read_lexicon(p, size1, list->count, &size2, &lex);
    if (st == OK) st = read_ngram(p, size1 + size2, list->count, &size3, &ng);
    int32_t state_cap = 0, arc_cap = 0;
    if (st == OK) {
        const int32_t N = ng.t.count;
        // The three blocks lie one after another: vocabulary, lexicon, n-gram tree. Any bytes
        // after them start with two int32 capacity hints, states then arcs. Both must be at least
        // 1, and the state hint must cover the N context states. Without them both capacities are
        // N, and N is at least 1.
        const int64_t off4 = size1 + size2 + size3;
        state_cap = arc_cap = N;
        if (off4 != length) {
            if (!p.i32(off4, &state_cap) || !p.i32(off4 + 4, &arc_cap) || state_cap < 1 || arc_cap < 1 ||
                state_cap < N)
                st = BAD;
        }
        // A state hint above the cap is lowered to the cap, or to N when N is larger, so the
        // context states still fit. An arc hint above the cap is lowered to the cap; doubling
        // grows both later.
        if (state_cap > MAX_INITIAL_CAPACITY) state_cap = N > MAX_INITIAL_CAPACITY ? N : MAX_INITIAL_CAPACITY;
        if (arc_cap > MAX_INITIAL_CAPACITY) arc_cap = MAX_INITIAL_CAPACITY;
    }
    // The order matters: the context states must exist before arcs refer to them, and the push
    // needs every arc in place.
    if (st == OK) st = builder_init(&b, ng.t.count, state_cap, arc_cap);
    if (st == OK) st = lm_build_backoff_arcs(&b, &ng.t, &lex);
    if (st == OK) st = lookahead_push_all(&b);
    decoding_graph *g = nullptr;
    if (st == OK) {
        g = (decoding_graph *)mem_calloc(1, sizeof(decoding_graph));
        if (!g) st = NOMEM;
    }
    // lex, ng and b free themselves when they go out of scope; only the word list is a bare
    // pointer and needs an explicit free.
    if (st != OK) {
        word_list_free(list);
        return st;
    }
    // The builder's arrays move into the graph, which keeps them at full capacity; final and
    // first_arc may be longer than state_count.
    g->state_count = b.state_count;
    g->final = b.final;
    g->first_arc = b.first_arc;
    g->arc_count = b.arc_count;
    g->arc_label = b.arc_label;
    g->arc_word = b.arc_word;
    g->arc_target = b.arc_target;
    g->arc_next = b.arc_next;
    g->arc_weight = b.arc_weight;
    // The weight array shrinks to the arc count when the system allows it.
    if (b.arc_count > 0 && b.arc_count < b.arc_capacity) {
        int8_t *w = (int8_t *)mem_realloc(g->arc_weight, (size_t)b.arc_count);
        if (w) g->arc_weight = w;
    }
    // Nulled so that the builder's destructor does not free what the graph now owns.
    b.final = nullptr;
    b.first_arc = nullptr;
    b.arc_label = b.arc_word = b.arc_target = b.arc_next = nullptr;
    b.arc_weight = nullptr;
    g->words = list;
    // The graph refers to the language without owning it; graph_free leaves it alone.
    g->language = language;
    *out = g;
    return OK;
}

}  // namespace

qx_status_t graph_parse_payload(const uint8_t *payload, int64_t length, const language_info *language,
                                decoding_graph **out) {
    // A NULL out returns BAD without a step being pushed; every failure after that point is tagged
    // with STEP_READ_GRAPH.
    if (!out) return BAD;
    *out = nullptr;
    const qx_status_t st = graph_build(payload, length, language, out);
    if (st != OK) error_push_step(STEP_READ_GRAPH);
    return st;
}

qx_status_t graph_read_file(const section_header *header, FILE *file, const language_info *language,
                            decoding_graph **out) {
    if (!out) return BAD;
    *out = nullptr;
    if (!header || !file || header->size < MODEL_SECTION_HEADER_BYTES) {
        error_push_step(STEP_READ_GRAPH);
        return BAD;
    }
    // The payload length is the section size minus its header. It is checked against the bytes
    // left after the current position before anything is allocated, so a truncated section or an
    // oversized size field fails as an I/O error.
    const int64_t length = (int64_t)header->size - MODEL_SECTION_HEADER_BYTES;
    // A section cut short fails as a short read before its payload is made.
    const long at = ftell(file);
    const int64_t file_size = model_file_size(file);
    if (at < 0 || file_size < 0 || length > file_size - at) {
        error_push_step(STEP_READ_GRAPH);
        return QX_STATUS_IO_ERROR;
    }
    uint8_t *payload = (uint8_t *)mem_alloc((size_t)(length > 0 ? length : 1));
    if (!payload) {
        error_push_step(STEP_READ_GRAPH);
        return NOMEM;
    }
    if (length > 0 && fread(payload, 1, (size_t)length, file) != (size_t)length) {
        mem_free(payload);
        error_push_step(STEP_READ_GRAPH);
        return QX_STATUS_IO_ERROR;
    }
    // The payload is freed right after parsing: the graph copies its word texts into its own
    // buffer and keeps nothing that points into the payload.
    const qx_status_t st = graph_parse_payload(payload, length, language, out);
    mem_free(payload);
    return st;
}

// Accepts NULL; frees the arrays graph_build handed over and the word list, but not the language.
void graph_free(decoding_graph *graph) {
    if (!graph) return;
    mem_free(graph->final);
    mem_free(graph->first_arc);
    mem_free(graph->arc_label);
    mem_free(graph->arc_word);
    mem_free(graph->arc_weight);
    mem_free(graph->arc_target);
    mem_free(graph->arc_next);
    word_list_free(graph->words);
    mem_free(graph);
}

int graph_is_punctuation_word(const decoding_graph *graph, int32_t word) {
    const graph_word_list *l = graph->words;
    // Linear in the mark count. The word >= 0 test keeps a mark missing from the vocabulary (id
    // -1) from matching word -1, the word of token and back-off arcs.
    for (int32_t i = 0; i < l->punctuation_count; i++)
        if (l->punctuation_ids[i] == word && word >= 0) return 1;
    return 0;
}

int graph_is_sentence_end_word(const decoding_graph *graph, int32_t word) {
    const graph_word_list *l = graph->words;
    // Same scan and -1 guard as graph_is_punctuation_word, over the sentence-end ids.
    for (int32_t i = 0; i < l->sentence_end_count; i++)
        if (l->sentence_end_ids[i] == word && word >= 0) return 1;
    return 0;
}

// The largest label over all arcs. Word-end and back-off arcs have label 0, so the result is 0
// when no arc has a positive label.
int32_t graph_max_token(const decoding_graph *graph) {
    int32_t m = 0;
    for (int32_t a = 0; a < graph->arc_count; a++)
        if (graph->arc_label[a] > m) m = graph->arc_label[a];
    return m;
}

static uint64_t vlgraph_id(void *) { return section_id_from_text("VLGRAPH"); }
static int32_t vlgraph_version(void *) { return 1; }

// Only the id and version hooks are supplied; every other entry of the descriptor is null.
const section_descriptor VLGRAPH_SECTION = {vlgraph_id, vlgraph_version, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr};

