// Steps the Korean and Japanese rule sets share.
#include "textnorm/cjk/cjk_rules.h"

#include <string.h>

#include "engine/errors.h"
#include "engine/memory.h"
#include "textnorm/chars.h"
#include "textnorm/tokenizer.h"

extern "C" {

void cjk_set_join_states(token_list *list) {
    for (norm_token *t = list->head; t; t = t->next) {
        const uint32_t c = t->token_class;
        if (c == 37) t->join_state = JOIN_SPACE;
        else if (c == 3) t->join_state = JOIN_ATTACHED;
        else if (c == 2) t->join_state = JOIN_CUSTOM;
        else if (t->join_state >= JOIN_CUSTOM && t->join_state <= JOIN_SPACE) t->join_state = JOIN_PLAIN;
    }
}

qx_status_t cjk_cut_word(language_analyser *a, const norm_token *t, const char *text, char separator,
                         bool space_after_pieces, token_list **pieces, uint8_t *again) {
    *pieces = nullptr;
    *again = 0;
    if (!utf8_is_valid(text)) {
        error_push(&ERR_ARG_INVALID, "text");
        return QX_STATUS_INVALID_ARGUMENT;
    }
    // Lenient: a letter the language has no name for (é) is a piece like any
    // other, as it is in the words the engine hears.
    tokenizer *tk = a->tokenizer;
    token_list *cut = nullptr;
    qx_status_t st = separator ? tk->ops->tokenize_text(tk->state, text, separator, 0, 1, 0, 0, &cut)
                               : tk->ops->tokenize_text(tk->state, text, tk->ops->word_separator(), 0, 1, 1, 0, &cut);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("9b4af73");
        return st;
    }
    // A cut that gives the word back unchanged would be cut again without end.
    if (!cut || !cut->head || (cut->count == 1 && strcmp(cut->head->text, t->text) == 0)) {
        token_list_free(cut);
        return QX_STATUS_SUCCESS;
    }
    token_list *out = nullptr;
    if ((st = token_list_new(&out)) != QX_STATUS_SUCCESS) {
        token_list_free(cut);
        error_push_step("dd2160b");
        return st;
    }
    const int32_t n = cut->count;
    int32_t i = 0;
    for (norm_token *c = cut->head; c; c = c->next, i++) {
        char *piece = mem_strdup(c->text);
        char *source = mem_strdup(t->source_text ? t->source_text : t->text);
        norm_token *made = nullptr;
        if (!piece || !source) {
            mem_free(piece);
            mem_free(source);
            st = tn_out_of_memory();
        } else {
            const int space = !c->next ? t->space_after : space_after_pieces ? 1 : c->space_after;
            st = token_new_owned(piece, source, space, n - i - 1, i, &made);
        }
        if (st != QX_STATUS_SUCCESS) {
            error_push_step("dd2160b");
            token_list_free(cut);
            token_list_free(out);
            return st;
        }
        token_list_push(out, made);
    }
    token_list_free(cut);
    *pieces = out;
    *again = 1;
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
