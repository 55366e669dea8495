// Commit rules: the framework; what each language holds comes from its record.
#include "textnorm/commit.h"

#include <string.h>

#include "base/errors.h"
#include "textnorm/chars.h"
#include "textnorm/pipeline.h"
#include "textnorm/rule_support.h"
#include "textnorm/rules.h"

namespace {

bool at_most_24(const norm_token *t) { return !digits_exceed(t->text, 24); }

bool punctuation_held(const written_commit &r, check_kind kind, const norm_token *t) {
    const norm_token *prev = t->prev;
    const bool after_number = commit_class_in(prev, r.numbers);
    const bool unsigned_before = after_number && !text_is(prev->prev, "-");
    // A time's hour, or what else may stand before its a/p.
    auto time_before = [&](const norm_token *q) {
        return q && ((q->token_class == CLASS_CARDINAL && at_most_24(q)) || commit_class_in(q, r.time_parts) ||
                     (q->token_class == r.short_class && strlen(q->text) <= 3));
    };
    switch (kind) {
    case SENTENCE_PERIOD: return is_sentence_period(t->text, prev);
    case TIME: {
        if (text_is(t, ":")) return prev && prev->token_class == CLASS_CARDINAL && at_most_24(prev);
        if (!text_is(t, ".") || !prev || strlen(prev->text) != 1 || !strchr("aApP", prev->text[0]))
            return false;
        return time_before(token_prev_word(prev));
    }
    case TIME_WITH_H: {
        if (text_is(t, "h")) return prev && prev->token_class == CLASS_CARDINAL && at_most_24(prev);
        if (!text_is(t, ".") && !text_is(t, "'") && !text_is(t, "m")) return false;
        return time_before(token_prev_word(t));
    }
    case COMMA_AFTER_NUMBER: return text_is(t, ",") && after_number;
    case COMMA_AFTER_UNSIGNED: return text_is(t, ",") && unsigned_before;
    case COMMA_AFTER_NUMBER_OR_UNCLASSIFIED:
        return text_is(t, ",") && (after_number || (prev && prev->token_class == CLASS_NONE));
    case COMMA_AFTER_DIGITS:
        return text_is(t, ",") && (commit_is_number(prev) || commit_starts_with_digit(prev));
    case COLON: return text_is(t, ":");
    case PERIOD_AFTER_NUMBER: return text_is(t, ".") && after_number;
    case PERIOD_AFTER_UNSIGNED: return text_is(t, ".") && unsigned_before;
    case COLON_AFTER_HOUR: return text_is(t, ":") && after_number && at_most_24(prev);
    case NUMBER_COMMA: return is_number_comma(t);
    }
    return false;
}

bool held_written(const text_normalizer *tn, const written_commit &r, const norm_token *t) {
    const uint32_t c = t->token_class;
    if (commit_class_in(t, r.complete)) return false;
    if (c == r.symbol_class) {
        for (const symbol_wait &w : r.symbol_waits)
            if (text_is(t, w.text) && commit_rule_in_order(tn, w.rule_class)) return true;
        return false;
    }
    if (c == CLASS_PUNCTUATION) {
        for (const punctuation_check &k : r.checks)
            if (k.rule_class == CHECK_ALWAYS && punctuation_held(r, k.kind, t)) return true;
        for (int32_t i = 0; i < tn->rule_class_count; i++)
            for (const punctuation_check &k : r.checks)
                if (k.rule_class == tn->rule_class_order[i] && punctuation_held(r, k.kind, t)) return true;
        return false;
    }
    return r.held(tn, t);
}

}  // namespace

bool commit_rule_in_order(const text_normalizer *tn, int32_t rule_class) {
    for (int32_t i = 0; i < tn->rule_class_count; i++)
        if (tn->rule_class_order[i] == rule_class) return true;
    return false;
}

bool is_number_comma(const norm_token *t) {
    if (strcmp(t->text, ",") != 0) return false;
    const norm_token *p = t->prev;
    if (!commit_is_number(p)) return false;
    return !p->prev || strcmp(p->prev->text, "-") != 0;
}

namespace {

// A stretch the rules have held for long, from `rest` on, goes out up to
// where nothing after it joins it (a complete number followed by an ordinary
// word, or by a number no rule merges with it): *last, the end of what goes
// out, moves to before that cut.
__attribute__((always_inline)) inline qx_status_t settle_held(text_normalizer *tn, norm_token *rest,
                                                              norm_token **last) {
    if (!rest || !text_normalizer_held_too_long(tn, rest)) return QX_STATUS_SUCCESS;
    const int32_t oldest = text_normalizer_oldest_held(tn, rest);
    if (!text_normalizer_settle_due(tn, oldest)) return QX_STATUS_SUCCESS;
    const norm_token *cut = nullptr;
    const qx_status_t st = text_normalizer_settled_cut(tn, rest, rest, &cut);
    if (st != QX_STATUS_SUCCESS) return st;
    if (cut) {
        *last = cut->prev;
        (*last)->committed = 1;
    } else {
        text_normalizer_settle_failed(tn, oldest);
    }
    return QX_STATUS_SUCCESS;
}

// The first pending token of the history; NULL when there is none.
norm_token *pending_start(const token_list *h) {
    if (!h->tail || h->tail->committed) return nullptr;
    norm_token *start = h->tail;
    while (start->prev && !start->prev->committed) start = start->prev;
    return start;
}

// The tokens from `start` to `last` (none when NULL) copied into *out.
qx_status_t copy_committed(norm_token *start, norm_token *last, token_list **out) {
    if (!last) return QX_STATUS_SUCCESS;
    const qx_status_t st = token_list_copy_range(start, last->next, out);
    if (st != QX_STATUS_SUCCESS) error_push_step(STEP_COPY_TOKENS);
    return st;
}

}  // namespace

qx_status_t text_normalizer_commit(text_normalizer *tn, token_list **out) {
    *out = nullptr;
    norm_token *start = pending_start(tn->history);
    if (!start) return QX_STATUS_SUCCESS;
    const language_rules *rules = language_rules_for(*tn->language);
    if (!rules) {
        error_push(&ERR_INVARIANT);
        error_push_step(tn->mode ? STEP_COMMIT_INVERSE_RULES : STEP_COMMIT_FORWARD_RULES);
        return QX_STATUS_INVALID_ARGUMENT;
    }
    norm_token *last = nullptr;
    for (norm_token *t = start; t; t = t->next) {
        const bool held = tn->mode ? rules->spoken_held(t) : held_written(tn, *rules->written_commit, t);
        if (!held) {
            t->committed = 1;
            last = t;
        }
    }
    // A range ends with a word: the tokens one word was cut into go out
    // together, so that each output word takes the fed words it came from.
    while (last) {
        if (last->committed && !text_normalizer_word_goes_on(tn, last)) break;
        last->committed = 0;
        last = last == start ? nullptr : last->prev;
    }
    qx_status_t st = QX_STATUS_SUCCESS;
    if (last && !tn->mode) {
        // Written text: the range ends where later words no longer change
        // how it reads; what follows waits for them.
        const norm_token *end = nullptr;
        st = text_normalizer_stable_end(tn, start, last, &end);
        for (norm_token *t = end ? end->next : start; t != last->next; t = t->next) t->committed = 0;
        if (st != QX_STATUS_SUCCESS) return st;
        last = (norm_token *)end;
    }
    st = settle_held(tn, last ? last->next : start, &last);
    return st == QX_STATUS_SUCCESS ? copy_committed(start, last, out) : st;
}

qx_status_t text_normalizer_commit_held(text_normalizer *tn, token_list **out) {
    *out = nullptr;
    norm_token *start = pending_start(tn->history);
    norm_token *last = nullptr;
    const qx_status_t st = settle_held(tn, start, &last);
    return st == QX_STATUS_SUCCESS ? copy_committed(start, last, out) : st;
}
