// Word splitting at symbols and dashes, the spelled-out finish pass and the
// rendering helpers, shared by the language rule sets.
#include "textnorm/rule_support.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "engine/errors.h"
#include "engine/memory.h"
#include "textnorm/chars.h"
#include "textnorm/tokenizer.h"
#include "textnorm/unit_trie.h"

extern "C" {

void analyser_destroy_with_trie(language_analyser *a) {
    if (!a) return;
    unit_symbol_trie_destroy(a->trie);
    mem_free(a);
}

void renderer_destroy_plain(language_renderer *r) { mem_free(r); }

qx_status_t split_word_pieces(const split_options *opts, language_analyser *a, norm_token **tp, token_list **pieces,
                              uint8_t *again) {
    *pieces = nullptr;
    *again = 0;
    norm_token *t = *tp;
    if (!t || t->token_class != 0 || !t->text[0]) return QX_STATUS_SUCCESS;
    bool symbol = false, dash = false;
    for (const char *p = t->text; *p;) {
        const int n = utf8_char_len(p);
        if (n == 0) {
            error_push(&ERR_ARG_INVALID, "text");
            return QX_STATUS_INVALID_ARGUMENT;
        }
        char one[5] = {0};
        const char *probe = p;
        if (opts->match_single_character) {
            memcpy(one, p, (size_t)n);
            probe = one;
        }
        int m = 0;
        int32_t len = 0;
        qx_status_t st = match_symbol_prefix(a->language, probe, &m, &len);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step("125460a");
            return st;
        }
        symbol = symbol || m;
        dash = dash || *p == '-';
        p += n;
    }
    if (!symbol && !dash) return QX_STATUS_SUCCESS;
    tokenizer *tk = a->tokenizer;
    token_list *split = nullptr;
    qx_status_t st = symbol ? tk->ops->tokenize_text(tk->state, t->text, tk->ops->word_separator(), 0, 0, 1, 0, &split)
                            : tk->ops->tokenize_text(tk->state, t->text, '-', 0, 0, 0, 0, &split);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("9b4af73");
        return st;
    }
    if (opts->keep_unchanged_word) {
        if (!split) return QX_STATUS_SUCCESS;
        if (split->count <= 1 && (!split->head || strcmp(split->head->text, t->text) == 0)) {
            token_list_free(split);
            return QX_STATUS_SUCCESS;
        }
    }
    *again = 1;
    if (!split) return QX_STATUS_SUCCESS;
    token_list *out = nullptr;
    if (token_list_new(&out) != QX_STATUS_SUCCESS) {
        token_list_free(split);
        error_push_step("dd2160b");
        return QX_STATUS_OUT_OF_MEMORY;
    }
    int32_t i = 0;
    for (norm_token *p = split->head; p; p = p->next, i++) {
        char *text = mem_strdup(p->text);
        char *src = text ? mem_strdup(t->source_text) : nullptr;
        if (!src) mem_free(text);
        const int earlier_space = opts->space_after_earlier_pieces ? 1 : p->space_after;
        norm_token *piece = nullptr;
        st = src ? token_new_owned(text, src, p->next ? earlier_space : t->space_after, split->count - 1 - i, i, &piece)
                 : tn_out_of_memory();
        if (st != QX_STATUS_SUCCESS) {
            token_list_free(split);
            token_list_free(out);
            if (!opts->piece_failure_keeps_status) return QX_STATUS_OUT_OF_MEMORY;
            error_push_step("dd2160b");
            return st;
        }
        piece->dash_after = p->dash_after;
        token_list_push(out, piece);
    }
    token_list_free(split);
    *pieces = out;
    return QX_STATUS_SUCCESS;
}

static uint32_t piece_class(const spelled_cut *cut, const char *text) {
    return (text[0] >= '0' && text[0] <= '9') ? cut->digit_class : cut->letter_class;
}

qx_status_t merge_and_cut_spelled(const merge_callbacks *cb, const class_roles *roles, const spelled_cut *cut,
                                  token_list *list) {
    qx_status_t st = merge_class_runs(cb, roles, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("9b72e87");
        return st;
    }
    for (norm_token *t = list->head; t; t = t->next) {
        if (!cut->spelled(t)) continue;
        if (cut->skip_empty && !t->text[0]) continue;
        for (;;) {
            int n = cut->mode == SPELLED_CUT_BYTES ? 1 : utf8_char_len(t->text);
            if (n == 0) {
                if (cut->mode == SPELLED_CUT_CHARACTERS) break;
                n = 1;
            }
            if ((size_t)n >= strlen(t->text)) break;
            st = token_split_at(n, t, list);
            if (st != QX_STATUS_SUCCESS) {
                error_push_step("b6de893");
                return st;
            }
            t->token_class = piece_class(cut, t->text);
            t = t->next;
        }
        t->token_class = piece_class(cut, t->text);
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t classify_light_punctuation(language_analyser *a, norm_token *t, float weight) {
    if (!(weight < 2.0f)) return QX_STATUS_SUCCESS;
    int punct = 0;
    qx_status_t st = is_punctuation(a->language, t->text, &punct);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("3cc8da0");
        return st;
    }
    if (punct) t->token_class = 3;
    return QX_STATUS_SUCCESS;
}

qx_status_t render_as_text(norm_token *t, const char *site) {
    if (token_set_rendered(t, t->text) != QX_STATUS_SUCCESS) {
        tn_out_of_memory();
        if (site) error_push_step(site);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t render_as_number(norm_token *t, int64_t value, const char *site, bool push_error) {
    char buf[24];
    snprintf(buf, sizeof buf, "%" PRId64, value);
    if (token_set_rendered(t, buf) != QX_STATUS_SUCCESS) {
        if (push_error) tn_out_of_memory();
        if (site) error_push_step(site);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

void glue_to_next(norm_token *t) {
    if (!t) return;
    t->space_after = 0;
    t->glue_next = 1;
}

norm_token *token_context_before(const norm_token *t) {
    norm_token *p = t->prev;
    while (p && (p->join_state == JOIN_ATTACHED || p->join_state == JOIN_SPACE)) p = p->prev;
    return p;
}

norm_token *token_context_after(const norm_token *t) {
    norm_token *p = t->next;
    while (p && (p->join_state == JOIN_ATTACHED || p->join_state == JOIN_SPACE)) p = p->next;
    return p;
}

}  // extern "C"

qx_status_t token_cut_at_separators(norm_token *t, token_list *list, char sep, uint32_t group_class,
                                    uint32_t sep_class, norm_token **last) {
    norm_token *scratch = nullptr;
    if (!last) last = &scratch;
    norm_token *cur = t;
    cur->token_class = group_class;
    *last = cur;
    while (const char *p = strchr(cur->text, sep)) {
        qx_status_t st;
        if (p > cur->text) {
            if ((st = token_split_at((int32_t)(p - cur->text), cur, list)) != QX_STATUS_SUCCESS) return st;
            cur->token_class = group_class;
            cur = cur->next;
        }
        const bool rest = cur->text[1] != 0;
        if (rest && (st = token_split_first_byte(cur, list)) != QX_STATUS_SUCCESS) return st;
        cur->token_class = sep_class;
        *last = cur;
        if (!rest) break;
        cur = cur->next;
        cur->token_class = group_class;
        *last = cur;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t token_cut_at_byte(norm_token *t, token_list *list, char sep) {
    norm_token *cur = t;
    while (const char *p = strchr(cur->text, sep)) {
        qx_status_t st;
        if (p > cur->text) {
            if ((st = token_split_at((int32_t)(p - cur->text), cur, list)) != QX_STATUS_SUCCESS) return st;
            cur = cur->next;
        }
        if (!cur->text[1]) break;
        if ((st = token_split_first_byte(cur, list)) != QX_STATUS_SUCCESS) return st;
        cur = cur->next;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t text_upper_copy(const char *text, std::string *out) {
    char *u = nullptr;
    qx_status_t st = utf8_upper_dup(text, &u);
    if (st != QX_STATUS_SUCCESS) {
        if (st != QX_STATUS_OUT_OF_MEMORY) error_push_step("25590ac");
        error_push_step("976a5b4");
        return st;
    }
    *out = u;
    mem_free(u);
    return QX_STATUS_SUCCESS;
}
