// The streaming normaliser: feed, analyse, commit, render, flush.
#include "textnorm/pipeline.h"

#include <string.h>

#include "engine/errors.h"
#include "engine/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/commit.h"
#include "textnorm/unit_trie.h"

namespace {

const char *const CODES[LANG_COUNT] = {"en", "de", "fr", "es", "it", "pt", "ko", "ja"};

// A language known to the system whose rules this build does not carry yet.
const error_record ERR_TN_LANGUAGE_UNAVAILABLE = {
    555, "Text normalisation for language `%s` is not available in this build."};

void drop_leading(uint32_t lang, token_list *list, bool leading_space_seen) {
    static const char *const EN[] = {"?", "!", nullptr};
    static const char *const EU[] = {".", "?", "!", nullptr};
    static const char *const JA[] = {"！", "？", "。", nullptr};
    const char *const *marks = lang == LANG_EN ? EN : lang == LANG_JA ? JA : EU;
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

bool is_space_token(const norm_token *t) { return t->join_state == JOIN_SPACE || strcmp(t->text, " ") == 0; }

// Puts a space token (sharing the source text of `t`) right after `t`.
qx_status_t insert_space_after(token_list *list, norm_token *t) {
    norm_token *space = nullptr;
    qx_status_t st = token_clone(t, &space);
    if (st != QX_STATUS_SUCCESS) return st;
    char *blank = mem_strdup(" ");
    if (!blank) {
        token_free(space);
        return tn_out_of_memory();
    }
    mem_free(space->text);
    space->text = blank;
    mem_free(space->rendered);
    space->rendered = nullptr;
    mem_free(space->second_rendered);
    space->second_rendered = nullptr;
    mem_free(space->pronunciation);
    space->pronunciation = nullptr;
    space->join_state = JOIN_SPACE;
    space->glue_next = 0;
    space->prev = t;
    space->next = t->next;
    if (t->next) t->next->prev = space;
    else list->tail = space;
    t->next = space;
    list->count++;
    return QX_STATUS_SUCCESS;
}

void remove_token(token_list *list, norm_token *t) {
    token_list_unlink(list, t);
    token_free(t);
}

}  // namespace

extern "C" {

qx_status_t norm_language_from_code(const char *code, uint32_t *language) {
    for (uint32_t l = 0; l < LANG_COUNT; l++)
        if (code && strcmp(code, CODES[l]) == 0) {
            *language = l;
            return QX_STATUS_SUCCESS;
        }
    error_push(&ERR_INVARIANT);
    return QX_STATUS_INVALID_ARGUMENT;
}

void language_binding_destroy(language_binding *b) {
    if (!b) return;
    if (b->renderer) {
        if (b->renderer->renderer) b->renderer->ops->renderer_destroy(b->renderer->renderer);
        mem_free(b->renderer);
    }
    if (b->analyser) {
        if (b->analyser->analyser) b->analyser->ops->analyser_destroy(b->analyser->analyser);
        mem_free(b->analyser);
    }
    if (b->tokenizer) {
        b->tokenizer->ops->tokenizer_destroy(b->tokenizer->state);
        mem_free(b->tokenizer);
    }
    mem_free(b);
}

static qx_status_t binding_build(const language_info *info, language_binding **out) {
    *out = nullptr;
    auto *b = (language_binding *)mem_calloc(1, sizeof(language_binding));
    if (!b) {
        tn_out_of_memory();
        error_push_step("9515a11");
        return QX_STATUS_OUT_OF_MEMORY;
    }
    auto fail = [&](qx_status_t st) {
        language_binding_destroy(b);
        error_push_step("9515a11");
        return st;
    };
    qx_status_t st = norm_language_from_code(info ? info->code : nullptr, &b->language);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("6312067");
        return fail(st);
    }
    const language_rules *rules = language_rules_for(b->language);
    if (!rules) {
        error_push(&ERR_TN_LANGUAGE_UNAVAILABLE, CODES[b->language]);
        return fail(QX_STATUS_INVALID_ARGUMENT);
    }
    b->info = info;
    b->tokenizer = (tokenizer *)mem_calloc(1, sizeof(tokenizer));
    if (b->tokenizer) {
        b->tokenizer->language = b->language;
        b->tokenizer->ops = &TOKENIZER_OPS;
        b->tokenizer->state = (tokenizer_state *)mem_calloc(1, sizeof(tokenizer_state));
    }
    if (!b->tokenizer || !b->tokenizer->state) {
        tn_out_of_memory();
        if (b->tokenizer) error_push_step("53a82bf");
        error_push_step("135475d");
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    b->tokenizer->state->language = b->language;
    b->tokenizer->state->info = info;

    b->class_order = rules->class_order;
    b->analyser = (analyser_holder *)mem_calloc(1, sizeof(analyser_holder));
    if (!b->analyser) {
        tn_out_of_memory();
        error_push_step("3b7b1d4");
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    b->analyser->language = b->language;
    b->analyser->ops = rules->analyser;
    auto *a = (language_analyser *)mem_calloc(1, sizeof(language_analyser));
    if (!a) {
        tn_out_of_memory();
        error_push_step(rules->analyser_failure_id);
        error_push_step("3b7b1d4");
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    a->info = info;
    a->language = b->language;
    a->class_count = (uint32_t)rules->class_count;
    a->class_order = rules->class_order;
    a->tokenizer = b->tokenizer;
    a->rules = rules;
    b->analyser->analyser = a;
    const char *const *symbols = rules->unit_symbols;
    if (!symbols) language_unit_symbols(b->language, &symbols);
    st = unit_symbol_trie_build_n(b->language, symbols, rules->unit_symbol_count, &a->trie);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("9ef2f13");
        error_push_step(rules->analyser_failure_id);
        error_push_step("3b7b1d4");
        return fail(st);
    }

    b->renderer = (renderer_holder *)mem_calloc(1, sizeof(renderer_holder));
    language_renderer *r = b->renderer ? (language_renderer *)mem_calloc(1, sizeof(language_renderer)) : nullptr;
    if (!r) {
        tn_out_of_memory();
        error_push_step(rules->renderer_failure_id);
        error_push_step("df5f0a9");
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    r->class_count = rules->class_count;
    r->class_order = rules->class_order;
    r->rules = rules;
    r->analyser = a;
    b->renderer->language = b->language;
    b->renderer->renderer = r;
    b->renderer->ops = rules->renderer;
    *out = b;
    return QX_STATUS_SUCCESS;
}

void text_normalizer_destroy(text_normalizer *tn) {
    if (!tn) return;
    if (tn->segmenter) {
        if (tn->segmenter->state) tn->segmenter->ops->destroy(tn->segmenter->state);
        mem_free(tn->segmenter);
    }
    mem_free(tn->language);
    token_list_free(tn->history);
    token_list_free(tn->render_history);
    if (tn->pending) mem_free(tn->pending->text);
    mem_free(tn->pending);
    mem_free(tn);
}

qx_status_t text_normalizer_build(const language_info *info, language_binding **binding_out,
                                  text_normalizer **pipeline_out) {
    *binding_out = nullptr;
    *pipeline_out = nullptr;
    language_binding *b = nullptr;
    qx_status_t st = binding_build(info, &b);
    if (st != QX_STATUS_SUCCESS) return st;
    const language_rules *rules = language_rules_for(b->language);
    auto *tn = (text_normalizer *)mem_calloc(1, sizeof(text_normalizer));
    auto fail = [&](qx_status_t status) {
        text_normalizer_destroy(tn);
        language_binding_destroy(b);
        error_push_step("5a3acdc");
        error_push_step("9182aec");
        return status;
    };
    if (!tn) {
        tn_out_of_memory();
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    tn->at_utterance_start = 1;
    tn->binding = b;
    tn->class_order = rules->class_order;
    tn->class_count = rules->class_count;
    if (token_list_new(&tn->history) != QX_STATUS_SUCCESS || token_list_new(&tn->render_history) != QX_STATUS_SUCCESS) {
        error_push_step("dd2160b");
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    tn->language = (uint32_t *)mem_alloc(sizeof(uint32_t));
    if (!tn->language) {
        tn_out_of_memory();
        error_push_step("75e2970");
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    *tn->language = b->language;
    tn->segmenter = (segmenter *)mem_calloc(1, sizeof(segmenter));
    if (tn->segmenter) {
        tn->segmenter->language = b->tokenizer->language;
        tn->segmenter->ops = rules->segmenter ? rules->segmenter : &GENERIC_SEGMENTER_OPS;
        const size_t size = b->language == LANG_JA ? sizeof(ja_segmenter_state) : sizeof(generic_segmenter_state);
        auto *state = (generic_segmenter_state *)mem_calloc(1, size);
        if (state) state->tokenizer = b->tokenizer->state;
        tn->segmenter->state = state;
    }
    if (!tn->segmenter || !tn->segmenter->state) {
        tn_out_of_memory();
        error_push_step(b->language == LANG_JA ? "028e490" : "7968177");
        error_push_step("6e5ca51");
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    tn->pending = (pending_text *)mem_calloc(1, sizeof(pending_text));
    if (!tn->pending) {
        tn_out_of_memory();
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    tn->mode = 1;
    *binding_out = b;
    *pipeline_out = tn;
    return QX_STATUS_SUCCESS;
}

qx_status_t analyse_tokens_inverse(analyser_holder *h, token_list *list, norm_token *start) {
    for (norm_token *t = start; t; t = t->next) {
        if (strcmp(t->text, " ") == 0) t->join_state = JOIN_SPACE;
        qx_status_t st = h->ops->classify_token(h->analyser, t, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push(&ERR_NO_TEXT_311);
            return st;
        }
        if (t->next) t->next->prev = t;
    }
    qx_status_t st = h->ops->finish_tokens(list);
    if (st != QX_STATUS_SUCCESS) error_push(&ERR_NO_TEXT_311);
    return st;
}

qx_status_t analyse_tokens_forward(analyser_holder *h, token_list *list, norm_token *start, int split) {
    norm_token *t = start;
    while (t) {
        if (strcmp(t->text, " ") == 0) t->join_state = JOIN_SPACE;
        qx_status_t st = h->ops->tag_token(h->analyser, t, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push(&ERR_NO_TEXT_311);
            return st;
        }
        if (split && t->token_class == 0) {
            token_list *pieces = nullptr;
            uint8_t again = 0;
            st = h->ops->split_token(h->analyser, &t, &pieces, &again);
            if (st != QX_STATUS_SUCCESS) {
                error_push(&ERR_NO_TEXT_311);
                return st;
            }
            if (pieces && pieces->head) {
                norm_token *before = t->prev, *after = t->next;
                norm_token *first = pieces->head, *lastp = pieces->tail;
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
    qx_status_t st = h->ops->finish_tokens(list);
    if (st != QX_STATUS_SUCCESS) error_push(&ERR_NO_TEXT_311);
    return st;
}

qx_status_t text_normalizer_append(text_normalizer *tn, token_list *tokens) {
    if (!tokens) return QX_STATUS_SUCCESS;
    tokens_strip_markup(tokens->head);
    // Words whose tokens go before they were committed never reach the
    // output; the caller learns how many so it does not wait for them.
    while (tn->history->count > TN_HISTORY_LIMIT) {
        norm_token *old = tn->history->head;
        if (!old->committed && old->join_state != JOIN_SPACE && old->piece_index == 0) tn->dropped_words++;
        remove_token(tn->history, old);
    }
    norm_token *first = tokens->head;
    token_list_move_all(tn->history, tokens);
    token_list_free(tokens);
    if (!first) return QX_STATUS_SUCCESS;
    qx_status_t st = tn->mode ? analyse_tokens_inverse(tn->binding->analyser, tn->history, first)
                              : analyse_tokens_forward(tn->binding->analyser, tn->history, first, 0);
    if (st != QX_STATUS_SUCCESS) error_push_step(tn->mode ? "95f636f" : "c9482e9");
    return st;
}

static void append_output(token_list **output, token_list *list) {
    if (!*output) {
        *output = list;
        return;
    }
    token_list_move_all(*output, list);
    token_list_free(list);
}

qx_status_t text_normalizer_feed_word(text_normalizer *tn, const char *word, token_list **output) {
    if (!word || !word[0]) return QX_STATUS_SUCCESS;
    token_list *one = nullptr;
    norm_token *t = nullptr;
    qx_status_t st = token_list_new(&one);
    if (st == QX_STATUS_SUCCESS) st = token_new(0, (int32_t)strlen(word) - 1, word, 0, 0, 0, &t);
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(one);
        error_push_step("b3275a2");
        error_push_step("359e26a");
        error_push_step("9e9c61c");
        return st;
    }
    token_list_push(one, t);
    st = text_normalizer_append(tn, one);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("b3275a2");
        error_push_step("359e26a");
        error_push_step("9e9c61c");
        return st;
    }
    if (tn->at_utterance_start && tn->history->count == 1 && tn->history->head->join_state == JOIN_SPACE)
        tn->leading_space_seen = 1;
    token_list *committed = nullptr;
    st = text_normalizer_commit(tn, &committed);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("f9e34a6");
        error_push_step("359e26a");
        error_push_step("9e9c61c");
        return st;
    }
    if (!committed) return QX_STATUS_SUCCESS;
    token_list *out = nullptr;
    st = text_normalizer_render(tn, committed, &out);
    token_list_free(committed);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("6accbec");
        error_push_step("9e9c61c");
        return st;
    }
    if (out) append_output(output, out);
    return QX_STATUS_SUCCESS;
}

qx_status_t text_normalizer_render(text_normalizer *tn, token_list *committed, token_list **output) {
    *output = nullptr;
    const uint32_t lang = *tn->language;
    token_list *list = nullptr;
    qx_status_t st = tn->segmenter->ops->resegment(tn->segmenter->state, committed, word_separator(), 1, 1, 0, &list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("5fb0798");
        return st;
    }
    if (!list) return QX_STATUS_SUCCESS;
    token_list_drop_dashes(list);
    tokens_strip_markup(list->head);
    if (tn->render_history->count == 0) drop_leading(lang, list, tn->leading_space_seen != 0);
    if (!list->head) {
        token_list_free(list);
        return QX_STATUS_SUCCESS;
    }
    // Tokens rendered earlier are marked, so the new ones can be found again
    // after the finish pass (which may merge tokens) without a stale pointer.
    token_list_trim(tn->render_history, TN_HISTORY_LIMIT);
    norm_token *first = list->head;
    token_list_move_all(tn->render_history, list);
    token_list_free(list);
    analyser_holder *ah = tn->binding->analyser;
    st = tn->mode ? analyse_tokens_inverse(ah, tn->render_history, first)
                  : analyse_tokens_forward(ah, tn->render_history, first, 1);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(tn->mode ? "95f636f" : "c9482e9");
        return st;
    }
    first = tn->render_history->head;
    while (first && first->committed) first = first->next;
    renderer_holder *rh = tn->binding->renderer;
    for (norm_token *t = first; t; t = t->next) {
        st = tn->mode ? rh->ops->convert_token(rh->renderer, t, tn->render_history)
                      : rh->ops->verbalise_token(rh->renderer, t, tn->render_history);
        if (st != QX_STATUS_SUCCESS) {
            if (!tn->mode) error_push(&ERR_NO_TEXT_311);
            error_push_step(tn->mode ? "cc67f8a" : "88be026");
            return st;
        }
    }
    rh->ops->set_join_states(tn->render_history);
    token_list *copy = nullptr;
    st = token_list_copy_range(first, nullptr, &copy);
    for (norm_token *t = first; t; t = t->next) t->committed = 1;
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("3cb09f8");
        return st;
    }
    for (norm_token *t = copy->head; t;) {
        norm_token *next = t->next;
        if (!t->rendered && !t->second_rendered && strcmp(t->text, " ") != 0 && t->join_state != JOIN_CUSTOM)
            remove_token(copy, t);
        t = next;
    }
    if (!copy->head) {
        token_list_free(copy);
        return QX_STATUS_SUCCESS;
    }
    if (!tn->mode) {
        token_list *re = nullptr;
        st = tn->binding->tokenizer->ops->retokenize_output(tn->binding->tokenizer->state, copy, &re);
        token_list_free(copy);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step("2af00e8");
            return st;
        }
        copy = re;
        // Spoken words rendered from adjacent written pieces (KM / H) are
        // separate words: a space goes between two tokens that have none,
        // except before punctuation and after a token glued to the next.
        // A token whose text a rule turned into " " (a silent fraction slash)
        // is a space in the output.
        for (norm_token *t = copy->head; t; t = t->next)
            if (!t->rendered && strcmp(t->text, " ") == 0) t->join_state = JOIN_SPACE;
        for (norm_token *t = copy->head; t && t->next; t = t->next) {
            norm_token *nx = t->next;
            if (is_space_token(t) || is_space_token(nx) || t->glue_next || nx->join_state == JOIN_ATTACHED) continue;
            int punctuation = 0;
            if (nx->rendered && (st = is_punctuation(lang, nx->rendered, &punctuation)) != QX_STATUS_SUCCESS) {
                token_list_free(copy);
                return st;
            }
            if (punctuation) continue;
            st = insert_space_after(copy, t);
            if (st != QX_STATUS_SUCCESS) {
                token_list_free(copy);
                return st;
            }
            t = t->next;
        }
    }
    // Spacing: a space after a token that asks for none goes; so does any
    // space right after another space (a word that rendered nothing would
    // otherwise leave two).
    bool glue = false, after_space = false;
    for (norm_token *t = copy->head; t;) {
        norm_token *next = t->next;
        const bool space = is_space_token(t);
        const bool drop = space && (glue || after_space);
        glue = t->glue_next != 0;
        after_space = space;
        if (drop) remove_token(copy, t);
        t = next;
    }
    // An utterance does not start with a space, also when its first words
    // rendered nothing.
    if (tn->at_utterance_start && !tn->leading_space_seen && copy->head && is_space_token(copy->head))
        remove_token(copy, copy->head);
    // The same across outputs: the previous one may have ended with a space.
    if (tn->output_ends_in_space && copy->head && is_space_token(copy->head)) remove_token(copy, copy->head);
    if (copy->tail) tn->output_ends_in_space = is_space_token(copy->tail);
    tn->at_utterance_start = 0;
    tn->leading_space_seen = 0;
    if (!copy->head) {
        token_list_free(copy);
        return QX_STATUS_SUCCESS;
    }
    *output = copy;
    return QX_STATUS_SUCCESS;
}

qx_status_t text_normalizer_flush(text_normalizer *tn, token_list **output) {
    segmenter *sg = tn->segmenter;
    if (tn->pending && tn->pending->text) {
        token_list *fed = nullptr;
        qx_status_t st = sg->ops->feed(sg->state, tn->pending->text, word_separator(), 1, 1, 0, &fed);
        mem_free(tn->pending->text);
        tn->pending->text = nullptr;
        tn->pending->length = 0;
        if (st == QX_STATUS_SUCCESS) {
            st = text_normalizer_append(tn, fed);
            if (st != QX_STATUS_SUCCESS) error_push_step("b3275a2");
        } else {
            error_push_step("1370ff2");
        }
        if (st != QX_STATUS_SUCCESS) {
            error_push_step("bc12ff5");
            error_push_step("15a43ab");
            error_push_step("e9bca44");
            return st;
        }
    }
    token_list *flushed = nullptr;
    qx_status_t st = sg->ops->flush(sg->state, 1, 1, &flushed);
    if (st == QX_STATUS_SUCCESS && flushed) st = text_normalizer_append(tn, flushed);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("32d44d4");
        error_push_step("bc12ff5");
        error_push_step("15a43ab");
        error_push_step("e9bca44");
        return st;
    }
    norm_token *first = tn->history->tail;
    if (!first || first->committed) {
        while (*output && (*output)->tail && is_space_token((*output)->tail)) remove_token(*output, (*output)->tail);
        return QX_STATUS_SUCCESS;
    }
    while (first->prev && !first->prev->committed) first = first->prev;
    token_list *copy = nullptr;
    st = token_list_copy_range(first, nullptr, &copy);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("3cb09f8");
        error_push_step("15a43ab");
        error_push_step("e9bca44");
        return st;
    }
    for (norm_token *t = first; t; t = t->next) t->committed = 1;
    token_list *out = nullptr;
    st = text_normalizer_render(tn, copy, &out);
    token_list_free(copy);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("6accbec");
        error_push_step("e9bca44");
        return st;
    }
    if (out) append_output(output, out);
    // Nothing follows the last output of an utterance: no trailing space.
    while (*output && (*output)->tail && is_space_token((*output)->tail)) remove_token(*output, (*output)->tail);
    return QX_STATUS_SUCCESS;
}

void text_normalizer_reset(text_normalizer *tn) {
    token_list_clear(tn->render_history);
    token_list_clear(tn->history);
    if (tn->pending) {
        mem_free(tn->pending->text);
        tn->pending->text = nullptr;
        tn->pending->length = 0;
    }
    tn->at_utterance_start = 1;
    tn->leading_space_seen = 0;
    tn->output_ends_in_space = 0;
    tn->dropped_words = 0;
}

int32_t text_normalizer_take_dropped(text_normalizer *tn) {
    const int32_t n = tn->dropped_words;
    tn->dropped_words = 0;
    return n;
}

qx_status_t output_words_from_tokens(const token_list *output, int32_t dropped, int32_t *pending_count, qx_vellith_word_t **pending,
                                     int32_t new_count, const qx_vellith_word_t *new_words, int word_spacing,
                                     char **transcript, int32_t *count, qx_vellith_word_t **words) {
    *transcript = nullptr;
    *count = 0;
    *words = nullptr;
    auto oom = [&]() {
        tn_out_of_memory();
        error_push_step("56b2b52");
        return QX_STATUS_OUT_OF_MEMORY;
    };
    // All words: the pending ones, then the new ones (copies).
    const int32_t n = *pending_count + (new_count > 0 ? new_count : 0);
    qx_vellith_word_t *all = n > 0 ? (qx_vellith_word_t *)mem_calloc((size_t)n, sizeof(qx_vellith_word_t)) : nullptr;
    if (n > 0 && !all) return oom();
    for (int32_t i = 0; i < n; i++) {
        const qx_vellith_word_t &src = i < *pending_count ? (*pending)[i] : new_words[i - *pending_count];
        all[i] = src;
        all[i].word = mem_strdup(src.word ? src.word : "");
        if (!all[i].word) {
            qx_vellith_words_delete(i, all);
            return oom();
        }
    }
    // Transcript length and output word count (tokens glued to the next one
    // form a single word with it).
    size_t text_len = 0;
    int32_t max_words = 0;
    for (const norm_token *t = output ? output->head : nullptr; t; t = t->next) {
        if (t->rendered && t->rendered[0]) {
            text_len += strlen(t->rendered);
            max_words++;
        } else if (t->join_state == JOIN_SPACE && word_spacing) {
            text_len++;
        }
    }
    char *text = (char *)mem_alloc(text_len + 1);
    qx_vellith_word_t *out = max_words ? (qx_vellith_word_t *)mem_calloc((size_t)max_words, sizeof(*out)) : nullptr;
    if (!text || (max_words && !out)) {
        mem_free(text);
        mem_free(out);
        qx_vellith_words_delete(n, all);
        return oom();
    }
    size_t at = 0;
    int32_t made = 0, p = (dropped < n ? dropped : n) - 1;
    const norm_token *t = output ? output->head : nullptr;
    qx_status_t st = QX_STATUS_SUCCESS;
    // A token rendered as the empty text wrote its word into a later token
    // (a number spread over several words): its word joins that output word.
    int32_t silent_first = -1;
    while (t && st == QX_STATUS_SUCCESS) {
        if (!t->rendered || !t->rendered[0]) {
            if (t->join_state == JOIN_SPACE && word_spacing) text[at++] = ' ';
            if (t->rendered && t->join_state != JOIN_SPACE && t->source_text)
                for (int32_t w = p + 1; w < n; w++)
                    if (strcmp(all[w].word, t->source_text) == 0) {
                        if (silent_first < 0) silent_first = p + 1;
                        p = w;
                        break;
                    }
            t = t->next;
            continue;
        }
        // One group: this token and the rendered tokens glued after it.
        const int32_t first_word = silent_first >= 0 ? silent_first : p + 1;
        silent_first = -1;
        bool matched = false;
        size_t group_start = at;
        const norm_token *g = t;
        while (true) {
            const size_t k = strlen(g->rendered);
            memcpy(text + at, g->rendered, k);
            at += k;
            for (int32_t w = p + 1; w < n; w++)
                if (strcmp(all[w].word, g->source_text) == 0) {
                    p = w;
                    matched = true;
                    break;
                }
            const norm_token *nx = g->next;
            if (!g->glue_next || !nx || !nx->rendered || !nx->rendered[0]) break;
            g = nx;
        }
        t = g->next;
        if (!matched) continue;
        qx_vellith_word_t &o = out[made];
        o.word = (char *)mem_alloc(at - group_start + 1);
        if (!o.word) {
            st = QX_STATUS_OUT_OF_MEMORY;
            break;
        }
        memcpy(o.word, text + group_start, at - group_start);
        o.word[at - group_start] = '\0';
        made++;
        if (first_word == p) {
            o.start_sec = all[p].start_sec;
            o.end_sec = all[p].end_sec;
            o.confidence = all[p].confidence;
            continue;
        }
        float lo = 0, hi = 0, sum = 0;
        int32_t used = 0;
        for (int32_t w = first_word; w <= p; w++) {
            if (!(all[w].start_sec > 0.0f)) continue;
            lo = used == 0 || all[w].start_sec < lo ? all[w].start_sec : lo;
            hi = used == 0 || all[w].end_sec > hi ? all[w].end_sec : hi;
            sum += all[w].confidence;
            used++;
        }
        o.start_sec = used ? lo : 0.0f;
        o.end_sec = used ? hi : 0.0f;
        o.confidence = used ? sum / (float)used : 0.0f;
    }
    text[at] = '\0';
    if (st != QX_STATUS_SUCCESS) {
        mem_free(text);
        qx_vellith_words_delete(made, out);
        qx_vellith_words_delete(n, all);
        return oom();
    }
    // Words not consumed wait for a later output.
    const int32_t rest = n - (p + 1);
    qx_vellith_word_t *left = nullptr;
    if (rest > 0) {
        left = (qx_vellith_word_t *)mem_calloc((size_t)rest, sizeof(*left));
        if (!left) {
            mem_free(text);
            qx_vellith_words_delete(made, out);
            qx_vellith_words_delete(n, all);
            return oom();
        }
        memcpy(left, all + p + 1, (size_t)rest * sizeof(*left));
    }
    for (int32_t w = 0; w <= p; w++) mem_free(all[w].word);
    mem_free(all);
    qx_vellith_words_delete(*pending_count, *pending);
    *pending = left;
    *pending_count = rest;
    if (made == 0) {
        mem_free(out);
        out = nullptr;
    }
    *transcript = text;
    *count = made;
    *words = out;
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
