// The streaming normaliser: feed, analyse, commit, render, flush.
#include "textnorm/pipeline.h"

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/memory.h"
#include "engine/model/language_info.h"
#include "textnorm/chars.h"
#include "textnorm/checkpoint.h"
#include "textnorm/commit.h"
#include "textnorm/rule_support.h"
#include "textnorm/unit_trie.h"

namespace {

// A language known to the system whose rules this build does not carry yet.
const error_record ERR_TN_LANGUAGE_UNAVAILABLE = {
    555, "Text normalisation for language `%s` is not available in this build."};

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

std::string trimmed(const std::string &s) {
    const size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
    return from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
}

}  // namespace

extern "C" {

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
        error_push_step(STEP_BUILD_LANGUAGE_BINDING);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    auto fail = [&](qx_status_t st) {
        language_binding_destroy(b);
        error_push_step(STEP_BUILD_LANGUAGE_BINDING);
        return st;
    };
    qx_status_t st = norm_language_from_code(info ? info->code : nullptr, &b->language);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_LANGUAGE_FROM_CODE);
        return fail(st);
    }
    const language_rules *rules = language_rules_for(b->language);
    if (!rules) {
        error_push(&ERR_TN_LANGUAGE_UNAVAILABLE, norm_language_code(b->language));
        return fail(QX_STATUS_INVALID_ARGUMENT);
    }
    b->tokenizer = (tokenizer *)mem_calloc(1, sizeof(tokenizer));
    if (b->tokenizer) {
        b->tokenizer->ops = &TOKENIZER_OPS;
        b->tokenizer->state = (tokenizer_state *)mem_calloc(1, sizeof(tokenizer_state));
    }
    if (!b->tokenizer || !b->tokenizer->state) {
        tn_out_of_memory();
        if (b->tokenizer) error_push_step(STEP_ALLOC_TOKENIZER_OBJECT);
        error_push_step(STEP_BUILD_TOKENIZER);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    b->tokenizer->state->language = b->language;
    b->tokenizer->state->info = info;

    b->analyser = (analyser_holder *)mem_calloc(1, sizeof(analyser_holder));
    if (!b->analyser) {
        tn_out_of_memory();
        error_push_step(STEP_BUILD_ANALYSER);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    b->analyser->ops = rules->analyser;
    auto *a = (language_analyser *)mem_calloc(1, sizeof(language_analyser));
    if (!a) {
        tn_out_of_memory();
        error_push_step(rules->analyser_failure_id);
        error_push_step(STEP_BUILD_ANALYSER);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    a->info = info;
    a->language = b->language;
    a->class_count = (uint32_t)rules->class_count;
    a->class_order = rules->class_order;
    a->tokenizer = b->tokenizer;
    a->rules = rules;
    analyser_order_rules(a);
    b->analyser->analyser = a;
    const char *const *symbols = rules->unit_symbols;
    const bool built_in_place = rules->unit_trie_in_place;
    st = built_in_place ? unit_symbol_trie_build_n(b->language, symbols, rules->unit_symbol_count, &a->trie)
                        : unit_symbol_trie_build(b->language, symbols, &a->trie);
    if (st != QX_STATUS_SUCCESS) {
        if (built_in_place) error_push_step(STEP_UNIT_TRIE_BUILD);
        error_push_step(STEP_ANALYSER_UNIT_TRIE);
        error_push_step(rules->analyser_failure_id);
        error_push_step(STEP_BUILD_ANALYSER);
        return fail(st);
    }

    b->renderer = (renderer_holder *)mem_calloc(1, sizeof(renderer_holder));
    language_renderer *r = b->renderer ? (language_renderer *)mem_calloc(1, sizeof(language_renderer)) : nullptr;
    if (!r) {
        tn_out_of_memory();
        error_push_step(rules->renderer_failure_id);
        error_push_step(STEP_BUILD_RENDERER);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    r->class_count = rules->class_count;
    r->class_order = rules->class_order;
    r->rules = rules;
    r->analyser = a;
    renderer_order_rules(r);
    b->renderer->renderer = r;
    b->renderer->ops = rules->renderer;
    *out = b;
    return QX_STATUS_SUCCESS;
}

// Drops the checkpoints saved after the first `records` records of the log.
static void drop_checkpoints_after(text_normalizer *tn, size_t records) {
    while (tn->checkpoint_count > 0 && tn->checkpoints[tn->checkpoint_count - 1]->record > records)
        checkpoint_free(tn, tn->checkpoints[--tn->checkpoint_count]);
}

static void drop_checkpoints(text_normalizer *tn) {
    while (tn->checkpoint_count > 0) checkpoint_free(tn, tn->checkpoints[--tn->checkpoint_count]);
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
    token_list_clear(&tn->aside);
    if (tn->pending) mem_free(tn->pending->text);
    mem_free(tn->pending);
    mem_free(tn->word_text);
    fed_log_free(&tn->log);
    drop_checkpoints(tn);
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
        error_push_step(STEP_BUILD_NORMALIZER);
        error_push_step(STEP_ENABLE_NORMALIZATION);
        return status;
    };
    if (!tn) {
        tn_out_of_memory();
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    tn->at_utterance_start = 1;
    tn->settle_newest = -1;
    tn->binding = b;
    tn->class_order = rules->class_order;
    tn->class_count = rules->class_count;
    if (token_list_new(&tn->history) != QX_STATUS_SUCCESS || token_list_new(&tn->render_history) != QX_STATUS_SUCCESS) {
        error_push_step(STEP_BUILD_TOKEN_LIST);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    tn->language = (uint32_t *)mem_alloc(sizeof(uint32_t));
    if (!tn->language) {
        tn_out_of_memory();
        error_push_step(STEP_ALLOC_LANGUAGE_CELL);
        return fail(QX_STATUS_OUT_OF_MEMORY);
    }
    *tn->language = b->language;
    tn->segmenter = (segmenter *)mem_calloc(1, sizeof(segmenter));
    if (tn->segmenter) {
        tn->segmenter->ops = rules->segmenter ? rules->segmenter : &GENERIC_SEGMENTER_OPS;
        // Every segmenter's state starts with the tokenizer state.
        auto *state = (generic_segmenter_state *)mem_calloc(1, tn->segmenter->ops->state_size);
        if (state) state->tokenizer = b->tokenizer->state;
        tn->segmenter->state = state;
    }
    if (!tn->segmenter || !tn->segmenter->state) {
        tn_out_of_memory();
        error_push_step(rules->segmenter_failure_id);
        error_push_step(STEP_BUILD_SEGMENTER);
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
    qx_status_t st = h->ops->finish_tokens(h->analyser->rules, list);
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
        if (split && t->token_class == CLASS_NONE) {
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
    qx_status_t st = h->ops->finish_tokens(h->analyser->rules, list);
    if (st != QX_STATUS_SUCCESS) error_push(&ERR_NO_TEXT_311);
    return st;
}

static void append_output(token_list **output, token_list *list) {
    if (!list) return;
    if (!*output) {
        *output = list;
        return;
    }
    token_list_move_all(*output, list);
    token_list_free(list);
}

// Commits the tokens from `first` to the end of the history (or up to, not
// including, `end`) as they stand, without the commit rules, and renders them
// into *output, after the tokens set aside (which then go).
static qx_status_t commit_as_they_stand(text_normalizer *tn, norm_token *first, norm_token *end, token_list **output) {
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
static norm_token *first_pending(const token_list *history) {
    norm_token *first = history->tail;
    if (!first || first->committed) return nullptr;
    while (first->prev && !first->prev->committed) first = first->prev;
    return first;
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

// Commits what is complete and renders it into *output.
static qx_status_t commit_and_render(text_normalizer *tn, token_list **output) {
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
    qx_status_t st = text_normalizer_commit(tn, &committed);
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

// Appends the tokens of fed text to the history, then commits and renders
// what is complete into *output.
static qx_status_t append_and_render(text_normalizer *tn, token_list *one, token_list **output) {
    // A blank fed before any word: the utterance's output may start with it.
    const bool first_tokens = tn->history->count == 0 && tn->words_fed == 0;
    qx_status_t st = text_normalizer_append(tn, one, output);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_APPEND);
        error_push_step(STEP_FEED_WORD_COMMIT);
        error_push_step(STEP_NORMALIZER_FEED_WORD);
        return st;
    }
    if (tn->at_utterance_start && first_tokens && tn->history->head && tn->history->head->join_state == JOIN_SPACE)
        tn->leading_space_seen = 1;
    return commit_and_render(tn, output);
}

// Appends one token of `text` (taking the fed word at `position`).
static qx_status_t append_text(text_normalizer *tn, const char *text, size_t length, int32_t position,
                               token_list **output) {
    token_list *one = nullptr;
    norm_token *t = nullptr;
    qx_status_t st = token_list_new(&one);
    if (st == QX_STATUS_SUCCESS) st = token_new_in(0, (int32_t)length - 1, text, (int32_t)length, 0, 0, 0, &t);
    if (st != QX_STATUS_SUCCESS) {
        token_list_free(one);
        error_push_step(STEP_NORMALIZER_APPEND);
        error_push_step(STEP_FEED_WORD_COMMIT);
        error_push_step(STEP_NORMALIZER_FEED_WORD);
        return st;
    }
    t->word_position = position;
    token_list_push(one, t);
    return append_and_render(tn, one, output);
}

// The word being fed is complete: it goes into the history.
static qx_status_t end_word(text_normalizer *tn, token_list **output) {
    if (tn->word_length == 0) return QX_STATUS_SUCCESS;
    const size_t length = tn->word_length;
    tn->word_length = 0;
    return append_text(tn, tn->word_text, length, tn->word_position, output);
}

// Whether the model writes blanks between words.
static bool word_spacing(const text_normalizer *tn) {
    const language_info *info = tn->binding->tokenizer->state->info;
    return info && info->extra && info->extra->word_spacing;
}

bool text_normalizer_word_goes_on(const text_normalizer *tn, const norm_token *t) {
    const norm_token *next = t->next;
    // The tokens of one fed word go on together, blanks inside it included.
    const bool same_fed_word = next && t->word_position >= 0 && next->word_position == t->word_position;
    if (word_spacing(tn)) return same_fed_word || (!token_is_blank(t) && (!next || !token_is_blank(next)));
    return same_fed_word;
}

// Feeds one word; `counted`: it is a fed word and takes the next position.
static qx_status_t feed_one(text_normalizer *tn, const char *word, bool counted, token_list **output) {
    const int32_t position = counted ? tn->words_fed++ : -1;
    if (!word || !word[0]) return QX_STATUS_SUCCESS;
    const segmenter_ops *sg = tn->segmenter->ops;
    if (sg->feed_word) {
        // A segmenter that cuts text across words (Japanese) gets the word's
        // text; its tokens, when it has cut some, are what is appended.
        token_list *one = nullptr;
        const qx_status_t st =
            sg->feed_word(tn->segmenter->state, word, position, word_spacing(tn), tn->mode == 0, &one);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_FEED_WORD_COMMIT);
            error_push_step(STEP_NORMALIZER_FEED_WORD);
            return st;
        }
        return one ? append_and_render(tn, one, output) : QX_STATUS_SUCCESS;
    }
    const size_t length = strlen(word);
    if (counted) {
        // The word joins the word being fed until a blank ends it. One more
        // fed word may let a held stretch go (the word as it stands reads
        // with it in the trials).
        if (!text_append(&tn->word_text, &tn->word_length, &tn->word_room, word, length)) {
            tn_out_of_memory();
            error_push_step(STEP_FEED_WORD_COMMIT);
            error_push_step(STEP_NORMALIZER_FEED_WORD);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        tn->word_position = position;
        return commit_and_render(tn, output);
    }
    qx_status_t st = end_word(tn, output);
    return st == QX_STATUS_SUCCESS ? append_text(tn, word, length, position, output) : st;
}

// Empties both histories and what waits to be fed, for a new utterance; what
// was fed stays in the log.
static void clear_utterance(text_normalizer *tn) {
    if (tn->segmenter->ops->reset) tn->segmenter->ops->reset(tn->segmenter->state);
    token_list_clear(tn->render_history);
    token_list_clear(tn->history);
    token_list_clear(&tn->aside);
    if (tn->pending) {
        mem_free(tn->pending->text);
        tn->pending->text = nullptr;
    }
    tn->at_utterance_start = 1;
    tn->leading_space_seen = 0;
    tn->space_held = 0;
    tn->words_fed = 0;
    tn->word_length = 0;
    tn->settle_newest = -1;
    tn->settle_next = 0;
}

// Aborts back to where only the first `records` records of the log had been
// fed (`words_fed` counted words): the log is cut there and the pipeline is
// to be made again from it (finish_abort).
static void abort_to(text_normalizer *tn, size_t records, int32_t words_fed) {
    fed_log_truncate(&tn->log, records);
    drop_checkpoints_after(tn, records);
    tn->words_fed = words_fed;
    tn->aborted = 1;
}

// Before an aborted pipeline is next used: it is made again from the newest
// checkpoint (or the utterance's start) by feeding the words logged after it
// again, their output (handed out before) dropped as it comes. A failure
// leaves it to be made again at the next call.
static qx_status_t finish_abort(text_normalizer *tn) {
    if (!tn->aborted) return QX_STATUS_SUCCESS;
    const int32_t words_fed = tn->words_fed;
    const pipeline_checkpoint *from = tn->checkpoint_count ? tn->checkpoints[tn->checkpoint_count - 1] : nullptr;
    qx_status_t st = QX_STATUS_SUCCESS;
    if (from) st = checkpoint_restore(tn, from);
    else clear_utterance(tn);
    for (size_t i = from ? from->record : 0; i < tn->log.count && st == QX_STATUS_SUCCESS; i++) {
        token_list *out = nullptr;
        st = feed_one(tn, fed_log_text(&tn->log, i), tn->log.records[i].counted != 0, &out);
        token_list_free(out);
    }
    if (st != QX_STATUS_SUCCESS) {
        clear_utterance(tn);
        tn->words_fed = words_fed;
        return st;
    }
    tn->aborted = 0;
    return QX_STATUS_SUCCESS;
}

// Saves the pipeline when enough words were fed since the last checkpoint;
// the older of two goes.
static qx_status_t checkpoint_if_due(text_normalizer *tn) {
    const pipeline_checkpoint *last = tn->checkpoint_count ? tn->checkpoints[tn->checkpoint_count - 1] : nullptr;
    const int32_t since = tn->words_fed - (last ? last->words_fed : 0);
    if (since < TN_CHECKPOINT_WORDS || (last && since < last->tokens / 4)) return QX_STATUS_SUCCESS;
    pipeline_checkpoint *c = nullptr;
    const qx_status_t st = checkpoint_save(tn, tn->log.count, &c);
    if (st != QX_STATUS_SUCCESS) return st;
    if (tn->checkpoint_count == 2) {
        checkpoint_free(tn, tn->checkpoints[0]);
        tn->checkpoints[0] = tn->checkpoints[1];
        tn->checkpoint_count = 1;
    }
    tn->checkpoints[tn->checkpoint_count++] = c;
    return QX_STATUS_SUCCESS;
}

// Feeds one word as feed_one does, after writing it to the log.
static qx_status_t feed_logged(text_normalizer *tn, const char *word, bool counted, token_list **output) {
    qx_status_t st = finish_abort(tn);
    if (st == QX_STATUS_SUCCESS) st = checkpoint_if_due(tn);
    if (st == QX_STATUS_SUCCESS && !fed_log_append(&tn->log, word, counted)) st = tn_out_of_memory();
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_FEED_WORD);
        return st;
    }
    return feed_one(tn, word ? word : "", counted, output);
}

// Feeds one word, or a blank and a word. The call is prepared by noting where
// the log stands; a failure aborts back there, so the pipeline is as it was
// before the call; success commits with nothing to do (the words stay logged).
static qx_status_t feed_call(text_normalizer *tn, bool blank, const char *word, bool counted, token_list **output) {
    const size_t records = tn->log.count;
    const int32_t words_fed = tn->words_fed;
    qx_status_t st = blank ? feed_logged(tn, " ", false, output) : QX_STATUS_SUCCESS;
    if (st == QX_STATUS_SUCCESS) st = feed_logged(tn, word, counted, output);
    if (st != QX_STATUS_SUCCESS) abort_to(tn, records, words_fed);
    return st;
}

qx_status_t text_normalizer_feed_word(text_normalizer *tn, const char *word, token_list **output) {
    return feed_call(tn, false, word, !word || strcmp(word, " ") != 0, output);
}

qx_status_t text_normalizer_feed_piece(text_normalizer *tn, const char *piece, token_list **output) {
    if (!piece) piece = "";
    const bool blank = piece[0] == ' ';
    return feed_call(tn, blank, blank ? piece + 1 : piece, true, output);
}

// The rendered tokens of the render history from `first` on, for the output
// (*out), marked as rendered in the history. Only the newest rendered tokens
// are context for later renders: the history is cut to its limit now, and the
// tokens that leave it move to the output as copies would be made (without
// the rule marks and the number form), so a long word is not held twice while
// its output is made.
static qx_status_t take_rendered(token_list *history, norm_token *first, token_list **out) {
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
        t->rule_flag_1 = t->rule_flag_2 = 0;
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
static qx_status_t segment_committed(text_normalizer *tn, token_list *committed, token_list **list) {
    *list = nullptr;
    qx_status_t st = tn->segmenter->ops->resegment(tn->segmenter->state, committed, word_separator(), 1, 1, 0, list);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_RESEGMENT);
        return st;
    }
    if (!*list) return QX_STATUS_SUCCESS;
    token_list_drop_dashes(*list);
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
static qx_status_t analyse_for_render(text_normalizer *tn, token_list *list) {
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
static qx_status_t render_new_tokens(text_normalizer *tn, norm_token **first) {
    norm_token *t = tn->render_history->head;
    while (t && t->committed) t = t->next;
    *first = t;
    renderer_holder *rh = tn->binding->renderer;
    for (; t; t = t->next) {
        const qx_status_t st = tn->mode ? rh->ops->convert_token(rh->renderer, t, tn->render_history)
                                        : rh->ops->verbalise_token(rh->renderer, t, tn->render_history);
        if (st != QX_STATUS_SUCCESS) {
            if (!tn->mode) error_push(&ERR_NO_TEXT_311);
            error_push_step(tn->mode ? STEP_CONVERT_TOKEN : STEP_VERBALISE_TOKEN);
            return st;
        }
    }
    set_join_states(rh->renderer->rules->roles, true, tn->render_history);
    return QX_STATUS_SUCCESS;
}

// Tokens that render nothing go (an empty text too: it would leave the
// blanks on either side of it).
static void drop_silent_tokens(token_list *copy) {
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
static qx_status_t space_spoken_words(text_normalizer *tn, token_list **copy) {
    token_list *re = nullptr;
    qx_status_t st = tn->binding->tokenizer->ops->retokenize_output(tn->binding->tokenizer->state, *copy, &re);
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
static qx_status_t take_held_space(text_normalizer *tn, const token_list *copy, norm_token **held) {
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
static void space_output(text_normalizer *tn, token_list *copy, norm_token *held) {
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

// The text of output tokens as the transcript gives it, with a blank for
// each space token, appended to `text`.
static void append_output_text(const token_list *out, std::string *text) {
    for (const norm_token *t = out ? out->head : nullptr; t; t = t->next) {
        if (t->rendered && t->rendered[0]) *text += t->rendered;
        else if (t->join_state == JOIN_SPACE) *text += ' ';
    }
}

// Where a reading parts between fed words: at each gap between two rendered
// tokens (the first not glued to the next), the fed words [first, second]
// every token before which comes from an earlier word and every token after
// which from one of them or a later one.
typedef std::vector<std::pair<int32_t, int32_t>> word_gaps;
static void add_word_gaps(const token_list *out, word_gaps *gaps) {
    std::vector<const norm_token *> shown;
    for (const norm_token *t = out ? out->head : nullptr; t; t = t->next)
        if (t->rendered && t->rendered[0]) shown.push_back(t);
    std::vector<int32_t> after(shown.size() + 1, INT32_MAX);
    for (size_t i = shown.size(); i-- > 0;) {
        const int32_t p = shown[i]->word_position;
        after[i] = p >= 0 && p < after[i + 1] ? p : after[i + 1];
    }
    int32_t before = -1;
    for (size_t i = 0; i < shown.size(); i++) {
        if (i > 0 && !shown[i - 1]->glue_next && before < after[i]) gaps->push_back({before + 1, after[i]});
        before = shown[i]->word_position > before ? shown[i]->word_position : before;
    }
}

// What the history tokens [from, to) read as, by `append` of the output, when
// the render step gets them in one range, or in two split before `cut` (NULL:
// one range). The renders run on a scratch pipeline whose render history
// holds copies of the newest rendered tokens: the pipeline itself is left as
// it was.
// `aside`: the tokens set aside go before [from, to). A range to the end of
// the history (`to` NULL) ends with the word being fed, as it stands. `gaps`
// (read in one range only; NULL: not wanted): where the reading parts between
// fed words.
typedef void (*append_output_fn)(const token_list *out, std::string *text);
static qx_status_t trial_render(const text_normalizer *tn, const norm_token *from, const norm_token *cut,
                                const norm_token *to, bool aside, append_output_fn append, std::string *text,
                                word_gaps *gaps = nullptr) {
    text->clear();
    text_normalizer scratch = *tn;
    const norm_token *context = tn->render_history->tail;
    for (int i = 1; i < TN_TRIAL_SPAN && context && context->prev; i++) context = context->prev;
    qx_status_t st = token_list_copy_range(context, nullptr, &scratch.render_history);
    const norm_token *bounds[3] = {from, cut ? cut : to, to};
    const int parts = cut ? 2 : 1;
    for (int part = 0; part < parts && st == QX_STATUS_SUCCESS; part++) {
        token_list *copy = nullptr, *out = nullptr, *range = nullptr;
        if (part == 0 && aside && tn->aside.head) st = token_list_copy_range(tn->aside.head, nullptr, &copy);
        if (st == QX_STATUS_SUCCESS) st = token_list_copy_range(bounds[part], bounds[part + 1], &range);
        if (copy && range) token_list_move_all(copy, range);
        if (copy) token_list_free(range);
        else copy = range;
        norm_token *fed = nullptr;
        if (st == QX_STATUS_SUCCESS && part + 1 == parts && !to && tn->word_length > 0) {
            st = token_new_in(0, (int32_t)tn->word_length - 1, tn->word_text, (int32_t)tn->word_length, 0, 0, 0,
                              &fed);
            if (st == QX_STATUS_SUCCESS) {
                fed->word_position = tn->word_position;
                tokens_strip_markup(fed);
                token_list_push(copy, fed);
            }
        }
        if (st == QX_STATUS_SUCCESS) st = text_normalizer_render(&scratch, copy, &out);
        append(out, text);
        if (gaps && !cut) add_word_gaps(out, gaps);
        token_list_free(out);
        token_list_free(copy);
    }
    token_list_free(scratch.render_history);
    return st;
}

// The text of [from, to) rendered in one range or split before `cut`.
static qx_status_t trial_text(const text_normalizer *tn, const norm_token *from, const norm_token *cut,
                              const norm_token *to, std::string *text) {
    return trial_render(tn, from, cut, to, false, append_output_text, text);
}

qx_status_t text_normalizer_stable_end(const text_normalizer *tn, const norm_token *first, const norm_token *last,
                                       const norm_token **end) {
    *end = nullptr;
    // Candidates: the complete tokens that end a fed word (its tokens go out
    // together) followed by enough fed words, the newest ones.
    const norm_token *candidates[TN_FORWARD_TRIES];
    int count = 0;
    int32_t seen = -1;
    for (const norm_token *t = first;; t = t->next) {
        seen = t->word_position > seen ? t->word_position : seen;
        if (t->committed && t->next && !text_normalizer_word_goes_on(tn, t) &&
            tn->words_fed - 1 - seen >= TN_FORWARD_LOOKAHEAD) {
            if (count == TN_FORWARD_TRIES) {
                memmove(candidates, candidates + 1, sizeof candidates - sizeof candidates[0]);
                count--;
            }
            candidates[count++] = t;
        }
        if (t == last) break;
    }
    // A cut is taken where the tokens around it read the same with it as
    // without it; the trial looks at TN_TRIAL_SPAN tokens on either side, or
    // fewer where they hold more than TN_TRIAL_TEXT bytes (but always the
    // token on each side), so a long word is tried again only next to a cut.
    qx_status_t st = QX_STATUS_SUCCESS;
    std::string whole, split;
    for (int i = count - 1; i >= 0 && st == QX_STATUS_SUCCESS && !*end; i--) {
        const norm_token *cut = candidates[i]->next, *from = cut, *to = cut;
        size_t held = 0;
        for (int k = 0; k < TN_TRIAL_SPAN && from != first; k++) {
            const size_t n = strlen(from->prev->text);
            if (k > 0 && held + n > TN_TRIAL_TEXT) break;
            held += n;
            from = from->prev;
        }
        held = 0;
        for (int k = 0; k < TN_TRIAL_SPAN && to; k++) {
            const size_t n = strlen(to->text);
            if (k > 0 && held + n > TN_TRIAL_TEXT) break;
            held += n;
            to = to->next;
        }
        st = trial_text(tn, from, nullptr, to, &whole);
        if (st == QX_STATUS_SUCCESS) st = trial_text(tn, from, cut, to, &split);
        if (st == QX_STATUS_SUCCESS && trimmed(split) == trimmed(whole)) *end = candidates[i];
    }
    return st;
}

// What output tokens read as for comparing two renders: the rendered texts
// with the fed word each came from and whether it is glued to the next (what
// the output words are made of), a blank for each space token.
static void append_output_reading(const token_list *out, std::string *reading) {
    for (const norm_token *t = out ? out->head : nullptr; t; t = t->next) {
        if (t->rendered && t->rendered[0]) {
            *reading += t->rendered;
            *reading += '\x1f';
            *reading += std::to_string(t->word_position);
            *reading += t->glue_next ? "+\x1e" : "\x1e";
        } else if (t->join_state == JOIN_SPACE) {
            *reading += ' ';
        }
    }
}

// What the history tokens [from, to) read as (append_output_reading) when
// the render step gets them in one range, or in two split before `cut`
// (NULL: one range); from the history's first token, after the tokens set
// aside.
static qx_status_t trial_reading(const text_normalizer *tn, const norm_token *from, const norm_token *cut,
                                 const norm_token *to, std::string *reading, word_gaps *gaps = nullptr) {
    const bool aside = from == tn->history->head;
    const qx_status_t st = trial_render(tn, from, cut, to, aside, append_output_reading, reading, gaps);
    *reading = trimmed(*reading);
    return st;
}

int32_t text_normalizer_oldest_held(const text_normalizer *tn, const norm_token *first) {
    for (const norm_token *t = first == tn->history->head ? tn->aside.head : nullptr; t; t = t->next)
        if (t->word_position >= 0) return t->word_position;
    for (const norm_token *t = first; t; t = t->next)
        if (t->word_position >= 0) return t->word_position;
    return -1;
}

bool text_normalizer_held_too_long(const text_normalizer *tn, const norm_token *first) {
    const int32_t oldest = text_normalizer_oldest_held(tn, first);
    return oldest >= 0 && tn->words_fed - 1 - oldest >= TN_HOLD_WORDS;
}

bool text_normalizer_settle_due(const text_normalizer *tn, int32_t oldest) {
    return oldest > tn->settle_newest || tn->words_fed >= tn->settle_next;
}

void text_normalizer_settle_failed(text_normalizer *tn, int32_t oldest) {
    const int32_t held = tn->words_fed - 1 - oldest;
    tn->settle_newest = tn->words_fed - 1;
    tn->settle_next = tn->words_fed + (held < 4 * TN_HOLD_WORDS ? 1 : held / 4);
}

qx_status_t text_normalizer_settled_cut(const text_normalizer *tn, const norm_token *first, const norm_token *earliest,
                                        const norm_token **cut) {
    *cut = nullptr;
    // The newest fed word: the word being fed, or the newest in the history.
    int32_t newest = tn->word_length > 0 ? tn->word_position : -1;
    for (const norm_token *t = tn->history->tail; t && newest < 0; t = t->prev) newest = t->word_position;
    if (newest < 0) return QX_STATUS_SUCCESS;
    // Candidates: the starts of fed words from `earliest` on (not `first`
    // itself) with enough fed words from them on.
    int32_t before = -1;
    for (const norm_token *t = earliest->prev; t && before < 0; t = t->prev) before = t->word_position;
    std::vector<const norm_token *> candidates;
    for (const norm_token *t = earliest; t; t = t->next) {
        if (t->word_position < 0) continue;
        const bool starts =
            t != first && t->word_position > before && t->prev && !text_normalizer_word_goes_on(tn, t->prev);
        before = t->word_position > before ? t->word_position : before;
        if (starts && newest - t->word_position + 1 >= TN_SETTLE_WORDS) candidates.push_back(t);
    }
    // The trials render the whole stretch: what a reading depends on (the
    // POINT before a run of decimal digits) may lie anywhere in it. Where the
    // whole reading parts between two words, it will most likely read the
    // same cut there: the newest such places are tried.
    if (candidates.empty()) return QX_STATUS_SUCCESS;
    std::string whole, split;
    word_gaps gaps;
    qx_status_t st = trial_reading(tn, first, nullptr, nullptr, &whole, &gaps);
    int tries = 0;
    for (size_t i = candidates.size(); i-- > 0 && st == QX_STATUS_SUCCESS && !*cut && tries < TN_CUT_TRIES;) {
        const int32_t w = candidates[i]->word_position;
        bool parts = false;
        for (const auto &gap : gaps) parts = parts || (gap.first <= w && w <= gap.second);
        if (!parts) continue;
        tries++;
        st = trial_reading(tn, first, candidates[i], nullptr, &split);
        if (st == QX_STATUS_SUCCESS && split == whole) *cut = candidates[i];
    }
    return st;
}

// Renders every pending token; the pipeline is then spent until it is reset.
static qx_status_t flush_pending(text_normalizer *tn, token_list **output) {
    segmenter *sg = tn->segmenter;
    qx_status_t st = finish_abort(tn);
    if (st == QX_STATUS_SUCCESS) st = end_word(tn, output);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_NORMALIZER_FLUSH);
        return st;
    }
    if (tn->pending && tn->pending->text) {
        token_list *fed = nullptr;
        st = sg->ops->feed(sg->state, tn->pending->text, word_separator(), 1, 1, 0, &fed);
        mem_free(tn->pending->text);
        tn->pending->text = nullptr;
        if (st == QX_STATUS_SUCCESS) {
            st = text_normalizer_append(tn, fed, output);
            if (st != QX_STATUS_SUCCESS) error_push_step(STEP_NORMALIZER_APPEND);
        } else {
            error_push_step(STEP_FLUSH_SEGMENTER_FEED);
        }
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_FLUSH_HELD_TEXT);
            error_push_step(STEP_FLUSH_PENDING);
            error_push_step(STEP_NORMALIZER_FLUSH);
            return st;
        }
    }
    token_list *flushed = nullptr;
    st = sg->ops->flush(sg->state, 1, 1, &flushed);
    if (st == QX_STATUS_SUCCESS && flushed) st = text_normalizer_append(tn, flushed, output);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step(STEP_FLUSH_SEGMENTER);
        error_push_step(STEP_FLUSH_HELD_TEXT);
        error_push_step(STEP_FLUSH_PENDING);
        error_push_step(STEP_NORMALIZER_FLUSH);
        return st;
    }
    // The pending tokens go out without the commit rules.
    norm_token *first = first_pending(tn->history);
    if (first || tn->aside.head) {
        st = commit_as_they_stand(tn, first, nullptr, output);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step(STEP_NORMALIZER_FLUSH);
            return st;
        }
    }
    // Nothing follows the last output of an utterance: no trailing space.
    while (*output && (*output)->tail && token_is_blank((*output)->tail)) remove_token(*output, (*output)->tail);
    return QX_STATUS_SUCCESS;
}

qx_status_t text_normalizer_flush(text_normalizer *tn, token_list **output) {
    // A failed flush is aborted: the pipeline is made again from its log, as
    // it was before the flush, which may then be tried again.
    const qx_status_t st = flush_pending(tn, output);
    if (st != QX_STATUS_SUCCESS) abort_to(tn, tn->log.count, tn->words_fed);
    return st;
}

void text_normalizer_reset(text_normalizer *tn) {
    clear_utterance(tn);
    fed_log_truncate(&tn->log, 0);
    drop_checkpoints(tn);
    tn->aborted = 0;
}

int32_t text_normalizer_words_fed(const text_normalizer *tn) { return tn->words_fed; }

void text_normalizer_abort_words(text_normalizer *tn, int32_t words_fed) {
    if (words_fed < 0 || words_fed > tn->words_fed) return;
    // The log is kept up to the end of the last word still held; the
    // pipeline is made again even when no word goes, as the step may have
    // changed it after its last word (a flush that went through).
    abort_to(tn, fed_log_words_end(&tn->log, words_fed), words_fed);
}

// Room for `count` pending words: the array grows by doubling, so a run of
// words that never match costs each word one copy.
static size_t pending_room(int32_t count) {
    size_t room = 8;
    while (room < (size_t)count) room *= 2;
    return room;
}

// The words the output is matched to: the pending ones, then the new ones;
// word 0 is the fed word at position `base`.
struct matched_words {
    const qx_vellith_word_t *pending;
    int32_t held;
    const qx_vellith_word_t *added;
    int32_t count;  // held + the new ones
    int64_t base;
    const qx_vellith_word_t &operator[](int32_t i) const { return i < held ? pending[i] : added[i - held]; }
};

// The transcript and the output words as they are made; both grow by
// doubling.
struct words_made {
    char *text;
    size_t at, room;
    qx_vellith_word_t *words;
    int32_t made, words_room;
    bool add_text(const char *bytes, size_t n) { return text_append(&text, &at, &room, bytes, n); }
};

// One group of output tokens, from rendered token `t` on, appended to the
// transcript: t and the rendered tokens right after it that are glued to it
// or come from the same fed word ("dogs" and "." of "dogs.", or the spaced
// reading TWENTY FIVE of "25", blanks included), and with word spacing every
// rendered token up to the next blank (the pieces of one word). *last is the
// last fed word any of them came from (-1: none), *next the token after the
// group. False when out of memory.
static bool append_group(const norm_token *t, int64_t base, int word_spacing, words_made *m, int64_t *last,
                         const norm_token **next) {
    int64_t k = -1;
    const norm_token *g = t;
    while (true) {
        if (!m->add_text(g->rendered, strlen(g->rendered))) return false;
        if (g->word_position >= 0 && g->word_position - base > k) k = g->word_position - base;
        const norm_token *nx = g->next;
        if (!nx) break;
        if (!nx->rendered || !nx->rendered[0]) {
            // Blanks between two pieces of one fed word stay inside its
            // word; with word spacing, tokens that add nothing to the
            // text do not end it.
            const norm_token *piece = nx;
            bool blank = false;
            for (; piece && (!piece->rendered || !piece->rendered[0]); piece = piece->next)
                blank = blank || piece->join_state == JOIN_SPACE;
            const bool same_word = g->word_position >= 0 && piece && piece->word_position == g->word_position;
            if (!piece || (!same_word && (blank || !word_spacing))) break;
            for (const norm_token *b = nx; b != piece; b = b->next)
                if (b->join_state == JOIN_SPACE && word_spacing) {
                    if (!m->add_text(" ", 1)) return false;
                }
            g = piece;
            continue;
        }
        if (!g->glue_next && !word_spacing && (nx->word_position < 0 || nx->word_position != g->word_position))
            break;
        g = nx;
    }
    *last = k;
    *next = g->next;
    return true;
}

// The time span and confidence of the output word made of words `first` to
// `last`. Over several, only the words with a time count: a start of 0 (the
// stream's first word) is one; a negative start, or none, tells of no time.
static void word_span(const matched_words &w, int32_t first, int32_t last, qx_vellith_word_t *o) {
    if (first == last) {
        o->start_sec = w[last].start_sec;
        o->end_sec = w[last].end_sec;
        o->confidence = w[last].confidence;
        return;
    }
    float lo = 0, hi = 0, sum = 0;
    int32_t used = 0;
    for (int32_t i = first; i <= last; i++) {
        const qx_vellith_word_t &in = w[i];
        if (!(in.start_sec >= 0.0f)) continue;
        lo = used == 0 || in.start_sec < lo ? in.start_sec : lo;
        hi = used == 0 || in.end_sec > hi ? in.end_sec : hi;
        sum += in.confidence;
        used++;
    }
    o->start_sec = used ? lo : 0.0f;
    o->end_sec = used ? hi : 0.0f;
    o->confidence = used ? sum / (float)used : 0.0f;
}

// Adds the output word of the transcript's text from `text_start` on, made
// of words `first` to `last`. False when out of memory.
static bool add_output_word(words_made *m, size_t text_start, const matched_words &w, int32_t first, int32_t last) {
    if (m->made == m->words_room) {
        const int32_t grown_room = m->words_room ? 2 * m->words_room : 8;
        auto *grown = (qx_vellith_word_t *)mem_realloc(m->words, (size_t)grown_room * sizeof(*m->words));
        if (!grown) return false;
        m->words = grown;
        m->words_room = grown_room;
    }
    qx_vellith_word_t &o = m->words[m->made];
    o = qx_vellith_word_t{};
    o.word = (char *)mem_alloc(m->at - text_start + 1);
    if (!o.word) return false;
    memcpy(o.word, m->text + text_start, m->at - text_start);
    o.word[m->at - text_start] = '\0';
    m->made++;
    word_span(w, first, last, &o);
    return true;
}

// Words after `consumed` (the last word given to the output; -1: none) wait
// for a later output: the pending ones move to the front of their array, the
// new ones are copied after them. Every allocation comes first, so a failure
// (false) leaves the pending words as they were.
static bool keep_unmatched(const matched_words &w, int32_t consumed, int32_t *pending_count,
                           qx_vellith_word_t **pending) {
    const int32_t held = w.held, new_count = w.count - w.held, p = consumed;
    const int32_t rest = w.count - (p + 1);
    const int32_t kept_held = held > p + 1 ? held - (p + 1) : 0;
    const int32_t first_new = p + 1 > held ? p + 1 - held : 0;
    const size_t needed = (size_t)held + (size_t)(new_count - first_new);  // the new ones first go after all held
    qx_vellith_word_t *array = *pending;
    if (rest > 0 && (!array || pending_room(held) < needed)) {
        auto *grown = (qx_vellith_word_t *)mem_realloc(array, pending_room((int32_t)needed) * sizeof(*array));
        if (!grown) return false;
        array = grown;
        *pending = array;
    }
    int32_t copied = 0;
    for (; first_new + copied < new_count; copied++) {
        const qx_vellith_word_t &src = w.added[first_new + copied];
        qx_vellith_word_t &dst = array[held + copied];  // beyond the held words, free until they move
        dst = src;
        dst.word = mem_strdup(src.word ? src.word : "");
        if (!dst.word) {
            for (int32_t i = 0; i < copied; i++) mem_free(array[held + i].word);
            return false;
        }
    }
    for (int32_t i = 0; i <= p && i < held; i++) mem_free(array[i].word);
    if (kept_held > 0 && p >= 0) memmove(array, array + p + 1, (size_t)kept_held * sizeof(*array));
    if (kept_held < held) memmove(array + kept_held, array + held, (size_t)copied * sizeof(*array));
    if (rest == 0) {
        mem_free(array);
        *pending = nullptr;
    }
    *pending_count = rest;
    return true;
}

qx_status_t output_words_from_tokens(const token_list *output, int32_t words_fed, int32_t *pending_count,
                                     qx_vellith_word_t **pending, int32_t new_count, const qx_vellith_word_t *new_words,
                                     int word_spacing, char **transcript, int32_t *count, qx_vellith_word_t **words) {
    *transcript = nullptr;
    *count = 0;
    *words = nullptr;
    if (new_count < 0 || !new_words) new_count = 0;
    const int32_t held = *pending_count;
    const int32_t n = held + new_count;
    const matched_words w = {*pending, held, new_words, n, (int64_t)words_fed - n};
    // The transcript and the words are made in one pass over the tokens
    // (tokens glued to the next one form a single word with it).
    words_made m = {(char *)mem_alloc(64), 0, 64, nullptr, 0, 0};
    auto fail = [&]() {
        mem_free(m.text);
        qx_vellith_words_delete(m.made, m.words);
        tn_out_of_memory();
        error_push_step(STEP_NORMALIZED_WORDS);
        return QX_STATUS_OUT_OF_MEMORY;
    };
    if (!m.text) return fail();
    int32_t p = -1;  // the last word consumed
    for (const norm_token *t = output ? output->head : nullptr; t;) {
        if (!t->rendered || !t->rendered[0]) {
            if (t->join_state == JOIN_SPACE && word_spacing) {
                if (!m.add_text(" ", 1)) return fail();
            }
            t = t->next;
            continue;
        }
        // The group's word is the last fed word any of its tokens came from;
        // words before it that rendered nothing join its span. A word
        // consumed already, or one the caller does not hold, gives the group
        // no word of its own.
        const size_t group_start = m.at;
        int64_t k = -1;
        if (!append_group(t, w.base, word_spacing, &m, &k, &t)) return fail();
        if (k <= p || k >= n) continue;
        const int32_t first_word = p + 1;
        p = (int32_t)k;
        if (!add_output_word(&m, group_start, w, first_word, p)) return fail();
    }
    m.text[m.at] = '\0';
    if (!keep_unmatched(w, p, pending_count, pending)) return fail();
    if (m.made == 0) {
        mem_free(m.words);
        m.words = nullptr;
    }
    *transcript = m.text;
    *count = m.made;
    *words = m.words;
    return QX_STATUS_SUCCESS;
}

}  // extern "C"
