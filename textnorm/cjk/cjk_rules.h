// Steps the Korean and Japanese rule sets share: the join states of a token
// list, cutting a word into pieces with the tokenizer, and the written-to-
// spoken rules whose logic is the same in both languages (only the token
// classes differ, and come in as a record).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "engine/include/qx_vellith.h"
#include "textnorm/rules.h"
#include "textnorm/token.h"

#ifdef __cplusplus
extern "C" {
#endif

// Join states from the token classes: a space (37) joins as a space,
// punctuation (3) attaches to what precedes it, a custom pronunciation (2)
// is kept whole, and any other class clears those states.
void cjk_set_join_states(token_list *list);

// Cuts t's text (the word itself, or text made from it) with the analyser's
// tokenizer: at symbols when `separator` is 0, else at that separator. Each
// piece becomes a token with the word's source text and the piece counters
// of one word; the last keeps the word's space after it, the others have one
// when `space_after_pieces` is set, else what the tokenizer gave them.
// Characters outside the language's inventory pass as they are; text that is
// not UTF-8 is refused (101, status 3). *pieces stays NULL when the cut gives
// the word back unchanged.
qx_status_t cjk_cut_word(struct language_analyser *a, const norm_token *t, const char *text, char separator,
                         bool space_after_pieces, token_list **pieces, uint8_t *again);

#ifdef __cplusplus
}
#endif
