// What the units of the normaliser's pipeline share among themselves: the
// history and its commits (textnorm/pipeline.cpp), feeding and undo
// (feed.cpp), rendering (render.cpp), the trial renders that find where a held
// stretch may go out (held.cpp), the output words (output_words.cpp) and the
// language binding (binding.cpp).
#pragma once

#include <stddef.h>

#include "textnorm/pipeline.h"

// The history and its commits (textnorm/pipeline.cpp).

// Commits what is complete and renders it into *output.
qx_status_t commit_and_render(text_normalizer *tn, token_list **output);
// The same with text_normalizer_commit_held: for spoken words the last commit
// left as they are.
qx_status_t commit_held_and_render(text_normalizer *tn, token_list **output);
// Commits the tokens from `first` to the end of the history (or up to, not
// including, `end`) as they stand, without the commit rules, and renders them
// into *output, after the tokens set aside (which then go).
qx_status_t commit_as_they_stand(text_normalizer *tn, norm_token *first, norm_token *end, token_list **output);
// The first token of the history not handed out yet: the one after the
// newest committed token; NULL when the newest token is committed.
norm_token *first_pending(const token_list *history);
// Appends n bytes to a text that grows by doubling, keeping it terminated;
// false when out of memory (the text is then unchanged).
bool text_append(char **text, size_t *length, size_t *room, const char *bytes, size_t n);

// Held stretches (held.cpp).

// Whether the model writes blanks between words.
bool word_spacing(const text_normalizer *tn);

// Rendering (render.cpp).

// Unlinks and frees token `t` of `list`.
void remove_token(token_list *list, norm_token *t);

// Feeding and undo (feed.cpp).

// Frees every checkpoint.
void drop_checkpoints(text_normalizer *tn);
