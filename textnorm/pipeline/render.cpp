// Rendering: committed tokens cut again by the segmenter, analysed with the
// newest rendered tokens as context, rendered by the language's renderer and
// spaced for the output.
#include <string.h>

#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/pipeline/units.h"
#include "textnorm/rule_support.h"

namespace {

// The marks (the language's leading marks) and blanks an utterance's output
// does not start with.
void drop_leading(const char *const *marks, token_list *list, bool leading_space_seen) {
    while (list->head) {
        norm_token *t = list->head;
        bool drop = false;
        for (const char *const *m = marks; *m; m++) drop = drop || strcmp(t->text, *m) == 0;
        if (!drop && strcmp(t->text, " ") == 0) {
            if (leading_space_seen) return;
            drop = true;
        }
        if (!drop) return;
        token_list_unlink(list, t);
        token_free(t);
    }
}

// Puts a space token (sharing the source text of `t`) right after `t`.
qx_status_t insert_space_after(token_list *list, norm_token *t) {
    norm_token *space = nullptr;
    qx_status_t st = token_clone_space(t, &space);
    if (st != QX_STATUS_SUCCESS) return st;
    token_list_link_after(list, t, space);
    return QX_STATUS_SUCCESS;
}

// The rendered tokens of the render history from `first` on, for the output
// (*out), marked as rendered in the history. Only the newest rendered tokens
// are context for later renders: the history is cut to its limit now, and the
// tokens that leave it move to the output as copies would be made (without
// the rule marks and the number form), so a long word is not held twice while
// its output is made.
qx_status_t take_rendered(token_list *history, norm_token *first, token_list **out) {
    *out = nullptr;
    norm_token *stays = history->head;  // the oldest token that stays
    bool first_leaves = false;
    for (int32_t i = history->count - TN_HISTORY_LIMIT; i > 0 && stays; i--, stays = stays->next)
        first_leaves = first_leaves || stays == first;
    for (norm_token *t = first; first_leaves && t != stays; t = t->next)
        first_leaves = t->text && t->source_text && t->original_text;  // else copied as token_clone would
    qx_status_t st = QX_STATUS_SUCCESS;
    token_list *moved = nullptr, *copied = nullptr;
    if (first_leaves) {
        if (token_list_new(&moved) != QX_STATUS_SUCCESS) {
            st = QX_STATUS_OUT_OF_MEMORY;
            error_push_step(STEP_BUILD_TOKEN_LIST);
        }
        if (st == QX_STATUS_SUCCESS) st = token_list_copy_range(stays, nullptr, &copied);
    }
    if (!first_leaves || st != QX_STATUS_SUCCESS) {
        // The new tokens are copied out (none when the lists to move them
        // could not be made), marked, and the history cut to its limit.
        token_list_free(moved);
        if (st == QX_STATUS_SUCCESS) st = token_list_copy_range(first, nullptr, out);
        for (norm_token *t = first; t; t = t->next) t->committed = 1;
        token_list_trim(history, TN_HISTORY_LIMIT);
        return st;
    }
    while (history->head != first) {
        norm_token *t = history->head;
        token_list_unlink(history, t);
        token_free(t);
    }
    while (history->head != stays) {
        norm_token *t = history->head;
        token_list_unlink(history, t);
        token_clear_rule_marks(t);
        t->number_form = 0;
        t->dash_after = 0;
        token_list_push(moved, t);
    }
    token_list_move_all(moved, copied);
    token_list_free(copied);
    for (norm_token *t = stays; t; t = t->next) t->committed = 1;
    *out = moved;
    return QX_STATUS_SUCCESS;
}

// The committed tokens as the render history takes them: cut again by the
// segmenter, without dashes and markup, and at the start of an utterance
// without the marks it does not start with. *list NULL: nothing to render.
qx_status_t segment_committed(text_normalizer *tn, token_list *committed, token_list **list) {
    *list = nullptr;
    qx_status_t st = tn_catch_out_of_memory([&] {
        return tn->segmenter->ops->resegment(tn->segmenter->state, committed, word_separator(), 1, 1, 0, list);
    });
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_RESEGMENT);
        return st;
    }
    if (!*list) return QX_STATUS_SUCCESS;
    token_list_drop_dashes(*list, tn->mode ? language_rules_for(*tn->language)->spoken_dash_kept : nullptr,
                           tn->render_history->tail);
    tokens_strip_markup((*list)->head);
    if (tn->render_history->count == 0)
        drop_leading(language_rules_for(*tn->language)->leading_marks, *list, tn->leading_space_seen != 0);
    if (!(*list)->head) {
        token_list_free(*list);
        *list = nullptr;
    }
    return QX_STATUS_SUCCESS;
}

// Appends the new tokens (taking over the list) to the render history and
// analyses them, with the newest rendered tokens before them as context.
qx_status_t analyse_for_render(text_normalizer *tn, token_list *list) {
    // Tokens rendered earlier are marked, so the new ones can be found again
    // after the finish pass (which may merge tokens) without a stale pointer.
    token_list_trim(tn->render_history, TN_HISTORY_LIMIT);
    norm_token *first = list->head;
    token_list_move_all(tn->render_history, list);
    token_list_free(list);
    analyser_holder *ah = tn->binding->analyser;
    const qx_status_t st = tn->mode ? analyse_tokens_inverse(ah, tn->render_history, first)
                                    : analyse_tokens_forward(ah, tn->render_history, first, 1);
    if (st != QX_STATUS_SUCCESS) error_push_step(tn->mode ? STEP_ANALYSE_INVERSE : STEP_ANALYSE_FORWARD);
    return st;
}

// Renders the tokens of the render history not marked rendered yet, the
// first of which is *first, and sets the join states of the history.
qx_status_t render_new_tokens(text_normalizer *tn, norm_token **first) {
    norm_token *t = tn->render_history->head;
    while (t && t->committed) t = t->next;
    *first = t;
    renderer_holder *rh = tn->binding->renderer;
    const qx_status_t st = tn_catch_out_of_memory([&] {
        for (; t; t = t->next) {
            const qx_status_t rendered = tn->mode ? rh->ops->convert_token(rh->renderer, t, tn->render_history)
                                                  : rh->ops->verbalise_token(rh->renderer, t, tn->render_history);
            if (rendered != QX_STATUS_SUCCESS) {
                if (!tn->mode) error_push(&ERR_NO_TEXT_311);
                error_push_step(tn->mode ? STEP_CONVERT_TOKEN : STEP_VERBALISE_TOKEN);
                return rendered;
            }
        }
        return QX_STATUS_SUCCESS;
    });
    if (st != QX_STATUS_SUCCESS) return st;
    set_join_states(rh->renderer->rules->roles, true, tn->render_history);
    return QX_STATUS_SUCCESS;
}

// Tokens that render nothing go (an empty text too: it would leave the
// blanks on either side of it).
void drop_silent_tokens(token_list *copy) {
    for (norm_token *t = copy->head; t;) {
        norm_token *next = t->next;
        if ((!t->rendered || !t->rendered[0]) && !t->second_rendered && strcmp(t->text, " ") != 0 &&
            t->join_state != JOIN_CUSTOM)
            remove_token(copy, t);
        t = next;
    }
}

// Written to spoken: the output cut into tokens again (*copy is replaced),
// spaced as separate spoken words. A failure frees the output.
qx_status_t space_spoken_words(text_normalizer *tn, token_list **copy) {
    token_list *re = nullptr;
    struct tokenizer *tk = tn->binding->tokenizer;
    qx_status_t st = tn_catch_out_of_memory([&] { return tk->ops->retokenize_output(tk->state, *copy, &re); });
    token_list_free(*copy);
    *copy = nullptr;
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_RETOKENIZE_OUTPUT);
        return st;
    }
    // Spoken words rendered from adjacent written pieces (KM / H) are
    // separate words: a space goes between two tokens that have none,
    // except before punctuation and after a token glued to the next.
    // A token whose text a rule turned into " " (a silent fraction slash)
    // is a space in the output.
    // One pass: each token is marked before it is looked at.
    auto mark_space = [](norm_token *t) {
        if (!t->rendered && strcmp(t->text, " ") == 0) t->join_state = JOIN_SPACE;
    };
    if (re->head) mark_space(re->head);
    for (norm_token *t = re->head; t && t->next; t = t->next) {
        norm_token *nx = t->next;
        mark_space(nx);
        if (token_is_blank(t) || token_is_blank(nx) || t->glue_next || nx->join_state == JOIN_ATTACHED) continue;
        int punctuation = 0;
        if (nx->rendered && (st = is_punctuation(*tn->language, nx->rendered, &punctuation)) != QX_STATUS_SUCCESS) {
            token_list_free(re);
            return st;
        }
        if (punctuation) continue;
        st = insert_space_after(re, t);
        if (st != QX_STATUS_SUCCESS) {
            token_list_free(re);
            return st;
        }
        t = t->next;
    }
    *copy = re;
    return QX_STATUS_SUCCESS;
}

// The space held back from the end of the last output, to go before this
// one (*held NULL: none is owed, or this one starts with a space). Out of
// memory, it stays owed.
qx_status_t take_held_space(text_normalizer *tn, const token_list *copy, norm_token **held) {
    *held = nullptr;
    if (tn->space_held && copy->head && !token_is_blank(copy->head)) {
        const qx_status_t st = token_new(0, 0, " ", 0, 0, 0, held);
        if (st != QX_STATUS_SUCCESS) return st;
        (*held)->join_state = JOIN_SPACE;
    }
    tn->space_held = 0;
    return QX_STATUS_SUCCESS;
}

// The spaces of the output: the held one first (the first token is never
// dropped as a space below: nothing is before it); no space at the start of
// an utterance, none after a token that asks for none or after another
// space, and none at the end, which is held for the next output.
void space_output(text_normalizer *tn, token_list *copy, norm_token *held) {
    // An utterance does not start with a space, also when its first words
    // rendered nothing (or only empty texts).
    bool shown = false;
    auto leading = [&](norm_token *t) {
        shown = shown || (!token_is_blank(t) && ((t->rendered && t->rendered[0]) || t->join_state == JOIN_CUSTOM));
        if (tn->at_utterance_start && !tn->leading_space_seen && !shown && token_is_blank(t)) remove_token(copy, t);
    };
    // Spacing: a space after a token that asks for none goes; so does any
    // space right after another space (a word that rendered nothing would
    // otherwise leave two). The held space is not one of them; a token kept
    // is then checked for the utterance's start, all in one pass.
    norm_token *spaced = copy->head;
    if (held) {
        held->next = copy->head;
        copy->head->prev = held;
        copy->head = held;
        copy->count++;
        leading(held);
    }
    bool glue = false, after_space = false;
    for (norm_token *t = spaced; t;) {
        norm_token *next = t->next;
        const bool space = token_is_blank(t);
        const bool drop = space && (glue || after_space);
        glue = t->glue_next != 0;
        after_space = space;
        if (drop) remove_token(copy, t);
        else leading(t);
        t = next;
    }
    // Nor does an output end with one: the words after it may render nothing
    // (and an utterance ends without a space), so it waits for the next one.
    if (copy->tail && token_is_blank(copy->tail)) {
        remove_token(copy, copy->tail);
        tn->space_held = 1;
    }
    if (shown) {
        tn->at_utterance_start = 0;
        tn->leading_space_seen = 0;
    }
}

}  // namespace

void remove_token(token_list *list, norm_token *t) {
    token_list_unlink(list, t);
    token_free(t);
}

qx_status_t text_normalizer_render(text_normalizer *tn, token_list *committed, token_list **output) {
    *output = nullptr;
    token_list *list = nullptr;
    qx_status_t st = segment_committed(tn, committed, &list);
    if (st != QX_STATUS_SUCCESS || !list) return st;
    if ((st = analyse_for_render(tn, list)) != QX_STATUS_SUCCESS) return st;
    norm_token *first = nullptr;
    if ((st = render_new_tokens(tn, &first)) != QX_STATUS_SUCCESS) return st;
    token_list *copy = nullptr;
    st = take_rendered(tn->render_history, first, &copy);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_COPY_TOKENS);
        return st;
    }
    drop_silent_tokens(copy);
    if (!copy->head) {
        token_list_free(copy);
        return QX_STATUS_SUCCESS;
    }
    if (!tn->mode && (st = space_spoken_words(tn, &copy)) != QX_STATUS_SUCCESS) return st;
    norm_token *held = nullptr;
    if ((st = take_held_space(tn, copy, &held)) != QX_STATUS_SUCCESS) {
        token_list_free(copy);
        return st;
    }
    space_output(tn, copy, held);
    if (!copy->head) {
        token_list_free(copy);
        return QX_STATUS_SUCCESS;
    }
    *output = copy;
    return QX_STATUS_SUCCESS;
}
