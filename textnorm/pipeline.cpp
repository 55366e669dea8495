// The normaliser's history: fed tokens appended and analysed, the full
// history's oldest tokens let go, and what the commit rules let out rendered.
// Feeding and undo, rendering, the trial renders and the output words are
// units of their own (textnorm/pipeline/).
#include "textnorm/pipeline.h"

#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/commit.h"
#include "textnorm/pipeline/units.h"
#include "textnorm/rule_support.h"

namespace {

void append_output(token_list **output, token_list *list) {
    if (!list) return;
    if (!*output) {
        *output = list;
        return;
    }
    token_list_move_all(*output, list);
    token_list_free(list);
}

}  // namespace

// Appends n bytes to a text that grows by doubling, keeping it terminated;
// false when out of memory (the text is then unchanged).
bool text_append(char **text, size_t *length, size_t *room, const char *bytes, size_t n) {
    if (*length + n >= *room) {
        size_t grown_room = *room ? *room : 32;
        while (*length + n >= grown_room) grown_room *= 2;
        auto *grown = (char *)mem_realloc(*text, grown_room);
        if (!grown) return false;
        *text = grown;
        *room = grown_room;
    }
    memcpy(*text + *length, bytes, n);
    *length += n;
    (*text)[*length] = '\0';
    return true;
}

// Commits the tokens from `first` to the end of the history (or up to, not
// including, `end`) as they stand, without the commit rules, and renders them
// into *output, after the tokens set aside (which then go).
qx_status_t commit_as_they_stand(text_normalizer *tn, norm_token *first, norm_token *end, token_list **output) {
    // The render only reads the tokens it is given (the segmenter cuts their
    // text again): it reads the range in the history, cut off at both ends
    // for the while (a list of its own, as a copy would be), instead of a
    // copy of it (a long word would be held once more).
    token_list range = {0, nullptr, nullptr};
    for (norm_token *t = first; t != end; t = t->next) {
        if (!range.head) range.head = t;
        range.tail = t;
        range.count++;
    }
    norm_token *head = range.head, *before = head ? head->prev : nullptr;
    if (range.head) range.head->prev = nullptr;
    if (range.tail) range.tail->next = nullptr;
    token_list &aside = tn->aside;
    if (aside.head) {
        aside.tail->next = head;
        if (head) head->prev = aside.tail;
        else range.tail = aside.tail;
        range.head = aside.head;
        range.count += aside.count;
    }
    token_list *out = nullptr;
    qx_status_t st = text_normalizer_render(tn, &range, &out);
    if (aside.tail) aside.tail->next = nullptr;
    if (head) head->prev = before;
    if (range.tail != aside.tail) range.tail->next = end;
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_RENDER);
        return st;
    }
    for (norm_token *t = first; t != end; t = t->next) t->committed = 1;
    token_list_clear(&aside);
    append_output(output, out);
    return QX_STATUS_SUCCESS;
}

// Sets aside the held tokens from `first` up to, not including, `end`. They
// are marked committed: the ranges the commit rules find start after them.
static void set_aside(text_normalizer *tn, norm_token *first, norm_token *end) {
    for (norm_token *t = first; t != end;) {
        norm_token *next = t->next;
        token_list_unlink(tn->history, t);
        t->committed = 1;
        token_list_push(&tn->aside, t);
        t = next;
    }
}

// The first token of the history not handed out yet: the one after the
// newest committed token; NULL when the newest token is committed.
norm_token *first_pending(const token_list *history) {
    norm_token *first = history->tail;
    if (!first || first->committed) return nullptr;
    while (first->prev && !first->prev->committed) first = first->prev;
    return first;
}

qx_status_t analyse_tokens_inverse(analyser_holder *h, token_list *list, norm_token *start) {
    for (norm_token *t = start; t; t = t->next) {
        if (strcmp(t->text, " ") == 0) t->join_state = JOIN_SPACE;
        qx_status_t st = tn_catch_out_of_memory([&] { return h->ops->classify_token(h->analyser, t, list); });
        if (st != QX_STATUS_SUCCESS) {
            error_push(&ERR_NO_TEXT_311);
            return st;
        }
        if (t->next) t->next->prev = t;
    }
    qx_status_t st = tn_catch_out_of_memory([&] { return h->ops->finish_tokens(h->analyser->rules, list); });
    if (st != QX_STATUS_SUCCESS) error_push(&ERR_NO_TEXT_311);
    return st;
}

qx_status_t analyse_tokens_forward(analyser_holder *h, token_list *list, norm_token *start, int split) {
    norm_token *t = start;
    while (t) {
        if (strcmp(t->text, " ") == 0) t->join_state = JOIN_SPACE;
        qx_status_t st = tn_catch_out_of_memory([&] { return h->ops->tag_token(h->analyser, t, list); });
        if (st != QX_STATUS_SUCCESS) {
            error_push(&ERR_NO_TEXT_311);
            return st;
        }
        if (split && t->token_class == CLASS_NONE) {
            token_list *pieces = nullptr;
            uint8_t again = 0;
            st = tn_catch_out_of_memory([&] { return h->ops->split_token(h->analyser, &t, &pieces, &again); });
            if (st != QX_STATUS_SUCCESS) {
                error_push(&ERR_NO_TEXT_311);
                return st;
            }
            if (pieces && pieces->head) {
                norm_token *before = t->prev, *after = t->next;
                norm_token *first = pieces->head, *lastp = pieces->tail;
                for (norm_token *p = first; p; p = p->next)
                    if (p->word_position < 0) p->word_position = t->word_position;
                if (before && before->pieces_after > 0) {
                    before->pieces_after += first->pieces_after;
                    for (norm_token *p = first; p; p = p->next) p->piece_index += before->piece_index + 1;
                }
                first->prev = before;
                lastp->next = after;
                if (before) before->next = first;
                else list->head = first;
                if (after) after->prev = lastp;
                else list->tail = lastp;
                list->count += pieces->count - 1;
                token_free(t);
                pieces->head = pieces->tail = nullptr;
                pieces->count = 0;
                token_list_free(pieces);
                if (again) {
                    t = first;
                    continue;
                }
                t = first->next;
                continue;
            }
            token_list_free(pieces);
        }
        if (t->next) t->next->prev = t;
        t = t->next;
    }
    qx_status_t st = tn_catch_out_of_memory([&] { return h->ops->finish_tokens(h->analyser->rules, list); });
    if (st != QX_STATUS_SUCCESS) error_push(&ERR_NO_TEXT_311);
    return st;
}

qx_status_t text_normalizer_append(text_normalizer *tn, token_list *tokens, token_list **output) {
    if (!tokens) return QX_STATUS_SUCCESS;
    tokens_strip_markup(tokens->head);
    // The oldest tokens beyond the limit leave the history; those not handed
    // out yet go out first, so nothing fed is lost. The held stretch is cut
    // only where it reads the same in two parts as in one, past the tokens
    // that leave; without such a place the tokens that leave are set aside
    // and go out with the rest of the stretch, read with it. The place is
    // looked for only when a try is due (text_normalizer_settle_due).
    const int32_t excess = tn->history->count - TN_HISTORY_LIMIT;
    if (excess > 0) {
        norm_token *pending = first_pending(tn->history);
        norm_token *end = tn->history->head;  // the first token that stays
        bool reaches_pending = false;
        for (int32_t i = 0; i < excess; i++, end = end->next) reaches_pending = reaches_pending || end == pending;
        if (reaches_pending) {
            const norm_token *cut = nullptr;
            const int32_t oldest = text_normalizer_oldest_held(tn, pending);
            const bool due = text_normalizer_settle_due(tn, oldest);
            qx_status_t st = due ? text_normalizer_settled_cut(tn, pending, end, &cut) : QX_STATUS_SUCCESS;
            if (st == QX_STATUS_SUCCESS && cut) {
                st = commit_as_they_stand(tn, pending, (norm_token *)cut, output);
            } else if (st == QX_STATUS_SUCCESS) {
                if (due) text_normalizer_settle_failed(tn, oldest);
                set_aside(tn, pending, end);
            }
            if (st != QX_STATUS_SUCCESS) {
                token_list_free(tokens);
                error_push_step(tn->mode ? STEP_ANALYSE_INVERSE : STEP_ANALYSE_FORWARD);
                return st;
            }
        }
        token_list_trim(tn->history, TN_HISTORY_LIMIT);
    }
    norm_token *first = tokens->head;
    token_list_move_all(tn->history, tokens);
    token_list_free(tokens);
    if (!first) return QX_STATUS_SUCCESS;
    qx_status_t st = tn->mode ? analyse_tokens_inverse(tn->binding->analyser, tn->history, first)
                              : analyse_tokens_forward(tn->binding->analyser, tn->history, first, 0);
    if (st != QX_STATUS_SUCCESS) error_push_step(tn->mode ? STEP_ANALYSE_INVERSE : STEP_ANALYSE_FORWARD);
    return st;
}

namespace {

// Commits what is complete, by `commit`, and renders it into *output.
template <qx_status_t (*commit)(text_normalizer *, token_list **)>
qx_status_t commit_then_render(text_normalizer *tn, token_list **output) {
    // The commit rules read the tokens set aside as those before the
    // history's first (whose own rule may look at them).
    token_list &aside = tn->aside;
    norm_token *head = tn->history->head;
    const bool linked = aside.tail && head;
    if (linked) {
        aside.tail->next = head;
        head->prev = aside.tail;
    }
    token_list *committed = nullptr;
    // Nothing thrown may pass the links above.
    qx_status_t st = tn_catch_out_of_memory([&] { return commit(tn, &committed); });
    if (linked) {
        aside.tail->next = nullptr;
        head->prev = nullptr;
    }
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_COMMIT);
        error_push_step(STEP_FEED_WORD_COMMIT);
        error_push_step(STEP_NORMALIZER_FEED_WORD);
        return st;
    }
    if (!committed) return QX_STATUS_SUCCESS;
    // Tokens set aside come before every pending token of the history: they
    // go out first.
    if (aside.head) {
        aside.tail->next = committed->head;
        committed->head->prev = aside.tail;
        committed->head = aside.head;
        committed->count += aside.count;
        aside = token_list{0, nullptr, nullptr};
    }
    token_list *out = nullptr;
    st = text_normalizer_render(tn, committed, &out);
    token_list_free(committed);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_RENDER);
        error_push_step(STEP_NORMALIZER_FEED_WORD);
        return st;
    }
    append_output(output, out);
    return QX_STATUS_SUCCESS;
}

}  // namespace

qx_status_t commit_and_render(text_normalizer *tn, token_list **output) {
    return commit_then_render<text_normalizer_commit>(tn, output);
}

qx_status_t commit_held_and_render(text_normalizer *tn, token_list **output) {
    return commit_then_render<text_normalizer_commit_held>(tn, output);
}
