// Unit symbol trie: one child slot per alphabet character.
#include "textnorm/unit_trie.h"

#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"

namespace {

// Allocates a node with `size` child slots that are all null, and at least one slot is allocated
// even when size is zero or negative. child_count keeps `size` itself, so unit_symbol_trie_free
// visits no slots in that case. unit_index -1 marks a node where no symbol ends, and after a
// failed allocation nothing stays allocated.
unit_trie_node *node_new(int32_t size) {
    auto *n = (unit_trie_node *)mem_calloc(1, sizeof(unit_trie_node));
    if (!n) return nullptr;
    n->children = (unit_trie_node **)mem_calloc((size_t)(size > 0 ? size : 1), sizeof(unit_trie_node *));
    if (!n->children) {
        mem_free(n);
        return nullptr;
    }
    n->child_count = size;
    n->unit_index = -1;
    return n;
}

// Position of the upper case of the character at p; -1 when not in the alphabet.
qx_status_t char_slot(const unit_symbol_trie *trie, const char *p, int *len, int32_t *slot) {
    *slot = -1;
    *len = utf8_char_len(p);
    // A zero length would leave the callers' `p += len` stuck on the same byte forever, so it is
    // reported as an invalid character instead.
    if (*len == 0) {
        error_push(&ERR_INVARIANT);
        error_push_step(STEP_INVALID_CHARACTER);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // The five bytes hold a UTF-8 character of up to four bytes plus the terminating zero that the
    // upper-casing and strlen need. The byte length is measured again after upper-casing rather
    // than reusing *len.
    char ch[5] = {0};
    memcpy(ch, p, (size_t)*len);
    qx_status_t st = utf8_upper_in_place(ch);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_UPPER_CASE);
        error_push_step(STEP_UPPER_CASED_COPY);
        return st;
    }
    *slot = alphabet_position(trie->alphabet, trie->alphabet_size, ch, (int)strlen(ch));
    return QX_STATUS_SUCCESS;
}

}  // namespace

// A language number out of range falls back to English. A language with no rules record gives a
// null list and a count of 0.
int32_t language_unit_symbols(uint32_t lang, const char *const **out) {
    if (lang >= LANG_COUNT) lang = LANG_EN;
    const language_rules *r = language_rules_for(lang);
    *out = r ? r->unit_symbols : nullptr;
    return r ? r->unit_symbol_count : 0;
}

// Walks the trie, creating one node per character as needed. Inserting the same symbol again
// overwrites its unit index, and a symbol that is a prefix of another marks an inner node. A
// character outside the alphabet fails the insert, but nodes already created along the way stay in
// the trie.
qx_status_t unit_symbol_trie_insert(unit_symbol_trie *trie, const char *symbol, int32_t unit_index) {
    unit_trie_node *node = trie->root;
    for (const char *p = symbol; *p;) {
        int len = 0;
        int32_t slot = -1;
        qx_status_t st = char_slot(trie, p, &len, &slot);
        if (st != QX_STATUS_SUCCESS) return st;
        if (slot < 0) {
            error_push_step(STEP_UNIT_TRIE_ALPHABET);
            return QX_STATUS_INVALID_ARGUMENT;
        }
        if (!node->children[slot]) {
            node->children[slot] = node_new(trie->alphabet_size);
            if (!node->children[slot]) {
                tn_out_of_memory();
                error_push_step(STEP_UNIT_TRIE_NODE);
                return QX_STATUS_OUT_OF_MEMORY;
            }
        }
        node = node->children[slot];
        p += len;
    }
    node->unit_index = unit_index;
    return QX_STATUS_SUCCESS;
}

// The whole text must follow a path. The result is the index of the node the last character
// reaches, so a text that is only a prefix of a symbol gives -1, and an empty text gives the
// root's index. For example, with "KM" inserted as 3, "km" gives 3 and "k" gives -1.
qx_status_t unit_symbol_trie_lookup(const unit_symbol_trie *trie, const char *text, int32_t *unit_index) {
    *unit_index = -1;
    const unit_trie_node *node = trie->root;
    for (const char *p = text; *p;) {
        int len = 0;
        int32_t slot = -1;
        qx_status_t st = char_slot(trie, p, &len, &slot);
        if (st != QX_STATUS_SUCCESS) return st;
        if (slot < 0 || !node->children[slot]) return QX_STATUS_SUCCESS;
        node = node->children[slot];
        p += len;
    }
    *unit_index = node->unit_index;
    return QX_STATUS_SUCCESS;
}

// Frees depth first; null children stop at the null check on entry.
void unit_symbol_trie_free(unit_trie_node *node) {
    if (!node) return;
    for (int32_t i = 0; i < node->child_count; i++) unit_symbol_trie_free(node->children[i]);
    mem_free(node->children);
    mem_free(node);
}

// The alphabet is not freed here; the trie only points at it.
void unit_symbol_trie_destroy(unit_symbol_trie *trie) {
    if (!trie) return;
    unit_symbol_trie_free(trie->root);
    mem_free(trie);
}

// Each symbol's index is its position in `symbols`, so a lookup result i names symbols[i]. Any
// failed insert destroys the partly built trie and leaves *out null.
qx_status_t unit_symbol_trie_build_n(uint32_t language, const char *const *symbols, int32_t count,
                                     unit_symbol_trie **out) {
    *out = nullptr;
    auto *trie = (unit_symbol_trie *)mem_calloc(1, sizeof(unit_symbol_trie));
    if (trie) {
        trie->alphabet_size = language_alphabet(language, &trie->alphabet);
        trie->root = node_new(trie->alphabet_size);
    }
    if (!trie || !trie->root) {
        mem_free(trie);
        tn_out_of_memory();
        error_push_step(STEP_UNIT_TRIE_NODE);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    for (int32_t i = 0; i < count; i++) {
        qx_status_t st = unit_symbol_trie_insert(trie, symbols[i], i);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_UNIT_TRIE_INSERT);
            unit_symbol_trie_destroy(trie);
            return st;
        }
    }
    *out = trie;
    return QX_STATUS_SUCCESS;
}

