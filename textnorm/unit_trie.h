// Unit symbols of a language indexed by their upper-cased characters.
#pragma once

#include <stdint.h>

#include "base/include/qx_vellith.h"

typedef struct unit_trie_node {
    int32_t child_count;
    struct unit_trie_node **children;
    int32_t unit_index;
} unit_trie_node;

typedef struct unit_symbol_trie {
    int32_t alphabet_size;
    const char *const *alphabet;
    unit_trie_node *root;
} unit_symbol_trie;

// Builds the trie over the language's alphabet and inserts the first `count`
// symbols with unit indices 0 .. count - 1.
qx_status_t unit_symbol_trie_build_n(uint32_t language, const char *const *symbols, int32_t count,
                                     unit_symbol_trie **out);
qx_status_t unit_symbol_trie_insert(unit_symbol_trie *trie, const char *symbol, int32_t unit_index);
qx_status_t unit_symbol_trie_lookup(const unit_symbol_trie *trie, const char *text, int32_t *unit_index);
void unit_symbol_trie_free(unit_trie_node *node);
void unit_symbol_trie_destroy(unit_symbol_trie *trie);

// The unit symbols of a language (its record's list) and their count; a
// number past the list of languages gives those of English.
int32_t language_unit_symbols(uint32_t language, const char *const **out);

